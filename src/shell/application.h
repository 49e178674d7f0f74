#pragma once
// The web-view application shell: a GtkApplication (one instance per session) whose windows
// show the embedded pages in WebKit views, with the page <-> native IPC, the shell's own
// service commands checked against the permission table, the tray icon and the deep links.
//
// Construct it with Builder; the program then calls run(), tests call start() and drive the
// default main context themselves.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "lib/platform/deep_links.h"
#include "lib/platform/global_shortcuts.h"
#include "lib/platform/shell.h"
#include "lib/platform/shell_setup.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace voxalune::shell {

class DeepLinkService;
class KeyValueStore;
class MainQueue;
class SecretStore;
class Tray;
class WebWindow;

// One page file, plain.
struct PageFile {
  std::string bytes;
  std::string mime;
};
// A request path ("/index.html", "/", "/overlay") to its file, with the fallbacks of the page table.
using PageLookup = std::function<std::optional<PageFile>(std::string_view path)>;

// The reply to one invocation: callable once, from any thread.
using Reply = std::function<void(std::expected<nlohmann::ordered_json, std::string>)>;
// The program's commands: every invocation that is not one of the shell's service commands.
// The router replies itself, "Command NAME not found" included.
using CommandRouter =
    std::function<void(std::string_view window, std::string_view command, const nlohmann::json& args, Reply reply)>;

class Application;
// Makes the global-shortcut service once GTK has opened the display (its X error handler must
// come after GTK's).
using ShortcutsFactory = std::function<std::expected<std::unique_ptr<app::GlobalShortcuts>, std::string>()>;
using SetupHook = std::function<std::expected<void, std::string>(Application&)>;

// The built-in configuration context: the configuration record and the page files.
struct Context {
  config::Context config;
  PageLookup pages;
};

struct Options {
  // The application's data directory (key-value store, web view storage); empty: the current
  // directory.
  std::filesystem::path data_dir;
  // How long a secret-store operation may take, a prompt to unlock the keyring included.
  std::chrono::milliseconds secret_time_limit{std::chrono::seconds(30)};
  // What our pages find in window.__VOXALUNE_CONFIG__ (a JSON object), asked for as each window
  // is created; none: an empty object.
  std::function<nlohmann::ordered_json()> page_config = nullptr;
};

// "voxalune-app://localhost/"
inline constexpr std::string_view kPageOrigin = "voxalune-app://localhost";
std::string page_url(std::string_view page);
bool is_page_url(std::string_view url);

class Builder {
 public:
  // The services, in the order the program adds them.
  Builder& opener();
  Builder& global_shortcuts(ShortcutsFactory factory);
  Builder& notifications();
  Builder& store();
  Builder& deep_links();

  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandRouter router);
  Builder& options(Options options);
  std::unique_ptr<Application> build(Context context);

 private:
  friend class Application;
  bool opener_ = false;
  ShortcutsFactory shortcuts_;
  bool notifications_ = false;
  bool store_ = false;
  bool deep_links_ = false;
  SetupHook setup_;
  CommandRouter router_;
  Options options_;
};

class Application final : public app::Shell, public app::ShellSetup {
 public:
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop with the command line (a voxalune: URL is handed to the deep links;
  // a second start hands its URL to the first and returns 0). Returns the exit code, or the
  // error when the application cannot be registered.
  std::expected<int, std::string> run(int argc, char** argv);
  // For tests: registers and starts the application without running the loop; the caller
  // iterates the default main context. Returns false when another instance owns the name.
  bool start();
  // From now on work for the main thread is refused, and threads waiting for it are let go
  // (before the tasks that use the shell are ended; the destructor does it too).
  void stop_main_queue();
  // The exit code asked for by exit(), if any.
  std::optional<int> exit_code() const { return exit_code_; }

  const Context& context() const { return context_; }
  nlohmann::ordered_json page_config() const;
  const std::filesystem::path& data_dir() const { return data_dir_; }
  app::DeepLinks* deep_links();
  // None until the application has started, or when the service could not be made.
  app::GlobalShortcuts* global_shortcuts() const { return shortcuts_.get(); }

  // app::Shell. Any thread; window requests from other threads are queued to the main thread.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::expected<void, std::string> run_on_main(std::function<void()> work) override;
  std::expected<void, std::string> run_on_main_and_wait(std::function<void()> work) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  void set_tray_tooltip(std::string_view text) override;
  void exit(int code) override;

  // app::ShellSetup
  std::optional<app::IconImage> default_window_icon() const override;
  std::optional<app::LogicalSize> primary_monitor() override;
  std::expected<void, std::string> create_window(const app::WindowOptions& options) override;
  bool has_window(std::string_view label) const override;
  void on_close_requested(std::string_view label, std::function<void()> handler) override;
  std::expected<void, std::string> build_tray(app::TrayIcon tray) override;
  void set_tray_item_checked(std::string_view item_id, bool checked) override;

  // For tests and diagnostics (main thread).
  WebWindow* window(std::string_view label) const;
  Tray* tray() const { return tray_.get(); }
  // Sends a close request to the window, as its close button does.
  bool request_close(std::string_view label);

 private:
  friend class Builder;
  friend class WebWindow;
  Application(Builder& builder, Context context);

  static void on_startup(GtkApplication*, void* self);
  static void on_activate(GtkApplication*, void* self);
  static void on_open(GtkApplication*, void* files, int count, const char* hint, void* self);
  void startup();
  void create_configured_windows();
  void forget_window(WebWindow* window);
  std::expected<void, std::string> window_request(std::string_view label, void (WebWindow::*request)());

  // Page -> native: one invocation from a window's page (main thread).
  void invoke(WebWindow& window, const std::string& command, const nlohmann::json& args, Reply reply);
  bool run_service(WebWindow& window, const std::string& command, const nlohmann::json& args, Reply& reply);
  // A link from a page to the web, or an open_url call: checked against the window's URL scope.
  std::expected<void, std::string> open_url(std::string_view window, const std::string& url, Reply reply);
  void deliver_event(std::string_view event, const nlohmann::ordered_json& payload, std::string_view only_window);
  Reply main_thread_reply(Reply reply);

  Context context_;
  Options options_;
  std::filesystem::path data_dir_;
  std::shared_ptr<MainQueue> queue_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<WebWindow>> closed_windows_;
  std::unique_ptr<Tray> tray_;
  std::optional<int> exit_code_;
  bool started_ = false;
  bool activated_ = false;
  std::uint64_t next_event_id_ = 1;

  // Services.
  bool opener_ = false;
  ShortcutsFactory make_shortcuts_;
  std::unique_ptr<app::GlobalShortcuts> shortcuts_;
  std::map<std::string, std::string, std::less<>> page_shortcuts_;  // accelerator -> owning window
  bool notifications_ = false;
  std::unique_ptr<KeyValueStore> store_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<DeepLinkService> deep_links_;
  SetupHook setup_;
  CommandRouter router_;
};

}  // namespace voxalune::shell
