#pragma once
// The start-up's setup hook and the handlers it installs: the tray menu, the overlay window and
// the main window's close button. Runs against the shell's set-up surface, so it is tested with
// a fake shell as well as with the real one.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"
#include "platform/shell_setup.h"

namespace voxalune::app {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kIdleTooltip = "Voxalune — Voice to Text";

// x = (W - 230) / 2, y = H - 54 - 48 on the primary monitor's logical size; (845, 978) without one.
LogicalPosition overlay_position(std::optional<LogicalSize> monitor);
WindowOptions overlay_window_options(LogicalPosition position);

// "Open Voxalune", "Enable / Disable" (checked while the hotkeys are live), a separator, "Quit".
std::vector<MenuEntry> tray_menu(bool hotkeys_enabled);

// The tray menu's handler: "open" shows and focuses the main window, "toggle" pauses or resumes
// the global hotkeys, "quit" ends the program with exit code 0.
void on_tray_menu(const AppHandle& app, ShellSetup& shell, std::string_view item_id);

// The program's set-up once the shell has started: the settings and history into the state, the
// two models when their files are there, the deep-link subscription, the tray icon with its menu,
// the hidden overlay window, the main window's close button, then the hotkeys. It fails only
// when the tray icon cannot be built, and that ends the program.
std::expected<void, std::string> setup(const AppHandle& app, ShellSetup& shell);

}  // namespace voxalune::app
