#pragma once
// What the start-up's setup hook needs of the web-view application shell beyond what the
// commands use (shell.h): the primary monitor, creating the overlay window, the main window's
// close request, and the tray icon with its menu. The real one is src/shell; tests use a fake.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxalune::app {

// Logical pixels: physical pixels divided by the scale factor, not rounded.
struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// A window with a web view showing one of the embedded pages.
struct WindowOptions {
  std::string label;
  std::string page;  // e.g. "overlay.html"
  std::string title;
  bool transparent = false;  // the window and its web view
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalPosition> position;  // none: centred, or where the window manager puts it
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focusable = true;  // false: the window never takes the keyboard focus
};

// 8-bit RGBA, rows top to bottom.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct MenuEntry {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;  // Check only
};

struct TrayIcon {
  std::string id;
  IconImage icon;
  std::vector<MenuEntry> menu;
  std::string tooltip;
  // Called on the main thread with the id of the chosen menu item.
  std::function<void(std::string_view item_id)> on_menu;
  // The item that a middle click on the icon chooses (the closest there is to a click handler).
  std::string secondary_item;
};

class ShellSetup {
 public:
  virtual ~ShellSetup() = default;

  // The configuration's default window icon, if it has one.
  virtual std::optional<IconImage> default_window_icon() const = 0;
  // None when no primary monitor is known or the query fails.
  virtual std::optional<LogicalSize> primary_monitor() = 0;

  virtual std::expected<void, std::string> create_window(const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  // From now on a close request of the window is refused and the handler is called instead.
  virtual void on_close_requested(std::string_view label, std::function<void()> handler) = 0;

  virtual std::expected<void, std::string> build_tray(TrayIcon tray) = 0;
  // Sets the state of a check item of the tray's menu without calling the menu handler.
  virtual void set_tray_item_checked(std::string_view item_id, bool checked) = 0;
};

}  // namespace voxalune::app
