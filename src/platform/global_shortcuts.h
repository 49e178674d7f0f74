#pragma once
// What the application layer needs of the global-shortcut service (X11 in src/hotkeys).
#include <expected>
#include <functional>
#include <string>

namespace voxalune::app {

enum class ShortcutState { Pressed, Released };

class GlobalShortcuts {
 public:
  using Handler = std::function<void(ShortcutState)>;
  virtual ~GlobalShortcuts() = default;

  // Parses the accelerator, claims the combination and keeps the handler, which is called on
  // the service's own thread. Fails when the accelerator does not parse, when it is already
  // registered by us, when another client holds it, or when the server refuses it.
  virtual std::expected<void, std::string> register_shortcut(const std::string& accelerator,
                                                             Handler handler) = 0;
  // Releases the combination and forgets its handler.
  virtual std::expected<void, std::string> unregister_shortcut(const std::string& accelerator) = 0;
  // Paused: the registrations stay, but no handler is called (the tray's "Enable / Disable").
  virtual void set_paused(bool paused) = 0;
  virtual bool paused() const = 0;
};

}  // namespace voxalune::app
