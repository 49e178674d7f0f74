/*
 * Offers a text on the CLIPBOARD selection through GTK, which asks for the data only when another
 * application wants it. The text therefore lives in a heap string that passes to GTK once
 * ownership is gained, and GTK's callbacks read it and finally delete it.
 */
#include "inject/clipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>

#include "inject/x_display.h"
#include "util/handle.h"

namespace voxalune::inject::detail {
namespace {

// May run many times for one text, so it only reads the string. The size is in bytes, not
// characters.
void give_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer text) {
  const auto* content = static_cast<const std::string*>(text);
  gtk_selection_data_set_text(selection, content->data(), static_cast<gint>(content->size()));
}

void drop_text(GtkClipboard*, gpointer text) { delete static_cast<std::string*>(text); }

}  // namespace

std::expected<Clipboard, std::string> Clipboard::open() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    // Only has an effect before GTK opens its display, hence before gtk_init_check(), which
    // reports failure instead of ending the program.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(display_open_error("the clipboard"));
    display = gdk_display_get_default();
  }
  if (display == nullptr) return std::unexpected(display_open_error("the clipboard"));
  if (!GDK_IS_X11_DISPLAY(display)) return std::unexpected("The clipboard needs an X11 display");
  return Clipboard(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
}

// The source is nulled so that only one of the two objects stores the content on destruction.
Clipboard::Clipboard(Clipboard&& other) noexcept : clipboard_(other.clipboard_) { other.clipboard_ = nullptr; }

Clipboard::~Clipboard() {
  if (clipboard_ != nullptr) gtk_clipboard_store(clipboard_);
}

std::expected<void, std::string> Clipboard::set_text(const std::string& text) {
  Handle<GtkTargetList, gtk_target_list_unref> list(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add_text_targets(list.get(), 0);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &count);
  auto content = std::make_unique<std::string>(text);
  const bool owned = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(count),
                                                 give_text, drop_text, content.get());
  gtk_target_table_free(targets, count);
  // On failure GTK calls neither callback, so the unique_ptr still owns the string and frees it.
  if (!owned) return std::unexpected("Could not take ownership of the clipboard");
  content.release();  // GTK owns it now and drops it when the clipboard changes hands
  // Lets the clipboard manager take a copy of every text target.
  gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
  return {};
}

}  // namespace voxalune::inject::detail
