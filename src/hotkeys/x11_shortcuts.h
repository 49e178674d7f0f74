#pragma once
// The global-shortcut service on X11: its own connection and thread, passive key grabs on the
// root window, press and release reported once per hold.
#include <expected>
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"

namespace voxalune::hotkeys {

class X11Shortcuts final : public app::GlobalShortcuts {
 public:
  // Connects to the display (nullptr: $DISPLAY) and starts the service thread.
  // Call XInitThreads() before anything else in the process touches Xlib.
  static std::expected<std::unique_ptr<X11Shortcuts>, std::string> open(const char* display_name = nullptr);
  ~X11Shortcuts() override;

  std::expected<void, std::string> register_shortcut(const std::string& accelerator, Handler handler) override;
  std::expected<void, std::string> unregister_shortcut(const std::string& accelerator) override;
  void set_paused(bool paused) override;
  bool paused() const override;

  struct Impl;

 private:
  explicit X11Shortcuts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxalune::hotkeys
