#pragma once
// What the application layer needs of the web-view application shell. The real one is
// GTK + WebKitGTK (src/shell); tests use a fake.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace voxalune::app {

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends an event to every window; a window that cannot be reached is skipped. Object keys
  // keep their order (payloads are records with a fixed key order).
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Runs work on the main thread: at once when called there, else queued to the event loop
  // without waiting. The error is the shell's text when the work cannot be handed over.
  virtual std::expected<void, std::string> run_on_main(std::function<void()> work) = 0;
  // As run_on_main, but the caller waits until the work has run.
  virtual std::expected<void, std::string> run_on_main_and_wait(std::function<void()> work) = 0;

  // Window requests by label ("main", "overlay"); a missing window is an error text.
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;

  // The tooltip (indicator title) of the tray icon "main-tray".
  virtual void set_tray_tooltip(std::string_view text) = 0;

  // Ends the application with an exit code.
  virtual void exit(int code) = 0;
};

}  // namespace voxalune::app
