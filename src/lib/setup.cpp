#include "lib/setup.h"

#include <filesystem>

#include "lib/deep_link.h"
#include "lib/hotkeys.h"
#include "lib/persistence.h"
#include "llm/engine.h"
#include "stt/engine.h"
#include "util/log.h"

namespace voxalune::app {

namespace {

constexpr double kOverlayWidth = 230;
constexpr double kOverlayHeight = 54;
constexpr double kOverlayBottomGap = 48;
constexpr LogicalPosition kOverlayFallback{845, 978};

// Any kind of entry whose metadata can be read.
bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

void load_speech_model(const AppHandle& app, const state::Settings& settings) {
  std::filesystem::path path = model_dir() / state::file_name(settings.whisper_model);
  if (!present(path)) return;
  auto stt = app->stt->lock();
  if (stt->load_model(path)) {
    app->state->lock()->model_loaded = true;
    log::get("voxalune_lib")->info("Whisper model loaded at startup");
  }
}

void load_language_model(const AppHandle& app, const state::Settings& settings) {
  if (!settings.llm_enabled) return;
  std::filesystem::path model = model_dir() / state::file_name(settings.llm_model);
  std::filesystem::path tokenizer = model_dir() / state::tokenizer_file_name(settings.llm_model);
  if (!present(model) || !present(tokenizer)) return;
  auto llm = app->llm->lock();
  if (llm->load_model(model, tokenizer, state::architecture(settings.llm_model))) {
    app->state->lock()->llm_loaded = true;
    log::get("voxalune_lib")->info("LLM model loaded at startup");
  }
}

}  // namespace

LogicalPosition overlay_position(std::optional<LogicalSize> monitor) {
  if (!monitor) return kOverlayFallback;
  return {(monitor->width - kOverlayWidth) * 0.5, monitor->height - kOverlayHeight - kOverlayBottomGap};
}

WindowOptions overlay_window_options(LogicalPosition position) {
  WindowOptions options;
  options.label = "overlay";
  options.page = "overlay.html";
  options.title = "";
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.inner_size = {kOverlayWidth, kOverlayHeight};
  options.position = position;
  options.resizable = false;
  options.visible = false;
  // Shown while the user dictates into another application, so it must never take the focus.
  options.focusable = false;
  return options;
}

std::vector<MenuEntry> tray_menu(bool hotkeys_enabled) {
  return {
      {MenuEntry::Kind::Item, "open", "Open Voxalune", false},
      {MenuEntry::Kind::Check, "toggle", "Enable / Disable", hotkeys_enabled},
      {MenuEntry::Kind::Separator, "", "", false},
      {MenuEntry::Kind::Item, "quit", "Quit", false},
  };
}

void on_tray_menu(const AppHandle& app, ShellSetup& shell, std::string_view item_id) {
  if (item_id == "open") {
    // Errors of either request are ignored.
    (void)app->shell().show_window("main");
    (void)app->shell().focus_window("main");
  } else if (item_id == "toggle") {
    GlobalShortcuts* shortcuts = app->platform.shortcuts;
    if (!shortcuts) {
      shell.set_tray_item_checked("toggle", false);  // there are no hotkeys to enable
      return;
    }
    bool pause = !shortcuts->paused();
    shortcuts->set_paused(pause);
    log::get("voxalune_lib")->info(pause ? "Hotkeys disabled from the tray" : "Hotkeys enabled from the tray");
    shell.set_tray_item_checked("toggle", !pause);
  } else if (item_id == "quit") {
    app->shell().exit(0);
  }
}

std::expected<void, std::string> setup(const AppHandle& app, ShellSetup& shell) {
  // The settings and history files.
  state::Settings settings = load_settings();
  std::vector<state::TranscriptEntry> history = load_history();

  // Into the application state; the hook goes on with its own copy of the settings.
  {
    auto state = app->state->lock();
    state->settings = settings;
    state->history = std::move(history);
  }

  // The speech model, when its file is there (a failure is ignored).
  load_speech_model(app, settings);

  // The language model, when enabled and both its files are there (a failure is ignored).
  load_language_model(app, settings);

  // Deep links.
  subscribe_deep_links(app);

  // The menu.
  bool hotkeys_enabled = app->platform.shortcuts && !app->platform.shortcuts->paused();
  std::vector<MenuEntry> menu = tray_menu(hotkeys_enabled);

  // The tray icon.
  std::optional<IconImage> icon = shell.default_window_icon();
  if (!icon) return std::unexpected("the configuration has no default window icon");
  TrayIcon tray;
  tray.id = std::string(kTrayId);
  tray.icon = std::move(*icon);
  tray.menu = std::move(menu);
  tray.tooltip = std::string(kIdleTooltip);
  tray.on_menu = [app, &shell](std::string_view item_id) { on_tray_menu(app, shell, item_id); };
  tray.secondary_item = "open";  // a middle click opens the main window
  if (auto built = shell.build_tray(std::move(tray)); !built) return built;

  // Where the overlay goes.
  LogicalPosition position = overlay_position(shell.primary_monitor());

  // The overlay window, hidden; without it the program goes on.
  if (auto created = shell.create_window(overlay_window_options(position)); !created)
    log::get("voxalune_lib")->warn("overlay window not created: {}", created.error());

  // Closing the main window hides it.
  if (shell.has_window("main")) {
    shell.on_close_requested("main", [app] { (void)app->shell().hide_window("main"); });
  }

  // The hotkeys.
  register_hotkeys(app);

  return {};
}

}  // namespace voxalune::app
