#pragma once
// The X11 CLIPBOARD selection, owned through GTK and served from the main thread.
#include <expected>
#include <string>

typedef struct _GtkClipboard GtkClipboard;

namespace voxalune::inject::detail {

// Open on the main thread only. Closing hands the content to the desktop's clipboard manager
// where one runs; either way the text stays on the clipboard while the program runs its main
// loop, until another application takes the clipboard.
class Clipboard {
 public:
  // Initialises GTK on its X11 backend if nobody has yet.
  static std::expected<Clipboard, std::string> open();

  Clipboard(Clipboard&& other) noexcept;
  Clipboard& operator=(Clipboard&&) = delete;
  ~Clipboard();

  // Takes the CLIPBOARD selection (not the primary one) with the text as UTF-8; does not wait
  // for anyone to read it.
  std::expected<void, std::string> set_text(const std::string& text);

 private:
  explicit Clipboard(GtkClipboard* clipboard) : clipboard_(clipboard) {}
  GtkClipboard* clipboard_;
};

}  // namespace voxalune::inject::detail
