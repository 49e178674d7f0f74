/*
 * Stands in for the desktop in tests of the set-up code: calls made through the ShellSetup
 * interface are answered from public fields or stored in them. A test sets the answers and
 * refusals before the set-up code runs, then reads the records.
 */
#pragma once
// The fake shell with the set-up surface too: it records the windows, the tray and the close
// handlers that the set-up hook creates, and can refuse windows or the tray.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell_setup.h"
#include "support/fake_shell.h"

namespace voxalune::testing {

class SetupShell final : public FakeShell, public app::ShellSetup {
 public:
  // "main" goes to the base only, so the windows field starts empty and lists just what
  // create_window accepted.
  SetupShell() { set_windows({"main"}); }

  std::optional<app::IconImage> default_window_icon() const override { return icon; }
  std::optional<app::LogicalSize> primary_monitor() override { return monitor; }
  // A refusal returns before either record is touched, so a refused window leaves no trace.
  std::expected<void, std::string> create_window(const app::WindowOptions& options) override {
    if (refuse_windows) return std::unexpected("no windows today");
    windows.push_back(options);
    // has_window asks the base, not the windows field, so the label must be added here too.
    add_window(options.label);
    return {};
  }
  bool has_window(std::string_view label) const override { return window_exists(label); }
  void on_close_requested(std::string_view label, std::function<void()> handler) override {
    // The handler is kept, not run; a second one for the same label replaces the first.
    close_handlers[std::string(label)] = std::move(handler);
  }
  std::expected<void, std::string> build_tray(app::TrayIcon built) override {
    if (refuse_tray) return std::unexpected("no tray today");
    tray = std::move(built);
    return {};
  }
  void set_tray_item_checked(std::string_view item_id, bool value) override { checked[std::string(item_id)] = value; }

  // 32 x 32 pixels at 4 bytes each make the 4096 bytes.
  std::optional<app::IconImage> icon = app::IconImage{32, 32, std::vector<std::uint8_t>(4096, 0xff)};
  std::optional<app::LogicalSize> monitor = app::LogicalSize{1920, 1080};
  bool refuse_windows = false;
  bool refuse_tray = false;
  std::vector<app::WindowOptions> windows;
  std::map<std::string, std::function<void()>> close_handlers;
  std::optional<app::TrayIcon> tray;
  // An item that was never set has no entry, which differs from false.
  std::map<std::string, bool> checked;
};

}  // namespace voxalune::testing
