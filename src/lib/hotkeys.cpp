#include "lib/hotkeys.h"

#include "lib/args.h"
#include "lib/commands.h"
#include "lib/debug_log.h"
#include "lib/persistence.h"
#include "util/log.h"

namespace voxalune::app {
namespace {

auto logger() { return log::get("voxalune_lib"); }

std::expected<void, std::string> register_with(const AppHandle& app, const std::string& accelerator,
                                               GlobalShortcuts::Handler handler) {
  if (!app->platform.shortcuts) return std::unexpected(std::string("the global-shortcut service is not running"));
  return app->platform.shortcuts->register_shortcut(accelerator, std::move(handler));
}

bool unregister(const AppHandle& app, const std::string& accelerator) {
  return app->platform.shortcuts && app->platform.shortcuts->unregister_shortcut(accelerator).has_value();
}

// Copies the settings under the lock and writes them with none held.
void persist_current_settings(const AppHandle& app) {
  state::Settings settings = app->state->lock()->settings;
  persist_settings(settings);
}

CommandResult update_hotkey_command(const AppHandle& app, const nlohmann::json& args) {
  auto new_hotkey = args::string(args, "newHotkey", "update_hotkey");
  if (!new_hotkey) return std::unexpected(new_hotkey.error());
  auto old_hotkey = args::string(args, "oldHotkey", "update_hotkey");
  if (!old_hotkey) return std::unexpected(old_hotkey.error());
  if (auto updated = update_hotkey(app, *new_hotkey, *old_hotkey); !updated) return std::unexpected(updated.error());
  return nullptr;
}

CommandResult update_agent_hotkey_command(const AppHandle& app, const nlohmann::json& args) {
  auto new_hotkey = args::optional_string(args, "newHotkey", "update_agent_hotkey");
  if (!new_hotkey) return std::unexpected(new_hotkey.error());
  if (auto updated = update_agent_hotkey(app, *new_hotkey); !updated) return std::unexpected(updated.error());
  return nullptr;
}

}  // namespace

GlobalShortcuts::Handler dictation_hotkey_handler(const AppHandle& app) {
  return [app](ShortcutState state) {
    app->shell().emit(state == ShortcutState::Pressed ? "hotkey-pressed" : "hotkey-released", nullptr);
  };
}

GlobalShortcuts::Handler agent_hotkey_handler(const AppHandle& app) {
  return [app](ShortcutState state) {
    if (state == ShortcutState::Pressed) {
      dlog("AGENT HOTKEY PRESSED — emitting agent-hotkey-pressed");
      app->shell().emit("agent-hotkey-pressed", nullptr);
    } else {
      dlog("AGENT HOTKEY RELEASED — emitting agent-hotkey-released");
      app->shell().emit("agent-hotkey-released", nullptr);
    }
  };
}

void register_hotkey(const AppHandle& app) {
  // The accelerator from the settings.
  const std::string accelerator = app->state->lock()->settings.hotkey;
  // Register it; a failure leaves the program without a dictation hotkey.
  if (auto registered = register_with(app, accelerator, dictation_hotkey_handler(app)); registered) {
    logger()->info("Registered hotkey: {}", accelerator);
  } else {
    logger()->error("Failed to register hotkey '{}': {}", accelerator, registered.error());
  }
}

void register_agent_hotkey(const AppHandle& app) {
  // The accelerator from the settings, if one is set.
  const std::optional<std::string> accelerator = app->state->lock()->settings.agent_hotkey;
  if (!accelerator) return;
  // Register it; the outcome goes to both logs.
  if (auto registered = register_with(app, *accelerator, agent_hotkey_handler(app)); registered) {
    dlog("OK: Registered agent hotkey: " + *accelerator);
    logger()->info("Registered agent hotkey: {}", *accelerator);
  } else {
    const std::string text = "Failed to register agent hotkey '" + *accelerator + "': " + registered.error();
    dlog("ERROR: " + text);
    logger()->error("{}", text);
  }
}

void register_hotkeys(const AppHandle& app) {
  register_hotkey(app);
  register_agent_hotkey(app);
}

std::expected<void, std::string> update_hotkey(const AppHandle& app, const std::string& new_hotkey,
                                               const std::string& old_hotkey) {
  // Release the old accelerator; a failure does not stop the update.
  const bool released = unregister(app, old_hotkey);
  dlog("Unregistered old hotkey: " + old_hotkey);

  // Register the new one. On failure the old one comes back, so that a rejected choice in
  // the settings never leaves the user without a dictation hotkey.
  if (auto registered = register_with(app, new_hotkey, dictation_hotkey_handler(app)); !registered) {
    if (released) {
      if (auto restored = register_with(app, old_hotkey, dictation_hotkey_handler(app)); restored) {
        logger()->info("Registered hotkey: {}", old_hotkey);
      } else {
        logger()->error("Failed to register hotkey '{}': {}", old_hotkey, restored.error());
      }
    }
    return std::unexpected("Failed to register hotkey '" + new_hotkey + "': " + registered.error());
  }

  // Keep the new accelerator in the settings and the file.
  dlog("Registered new hotkey: " + new_hotkey);
  app->state->lock()->settings.hotkey = new_hotkey;
  persist_current_settings(app);
  dlog("Hotkey persisted: " + new_hotkey + " (old was: " + old_hotkey + ")");
  return {};
}

std::expected<void, std::string> update_agent_hotkey(const AppHandle& app, const std::optional<std::string>& new_hotkey) {
  // Release the agent hotkey that the settings name.
  const std::optional<std::string> current = app->state->lock()->settings.agent_hotkey;
  if (current) unregister(app, *current);

  // Register the new one, or note that there is none now.
  if (new_hotkey) {
    if (auto registered = register_with(app, *new_hotkey, agent_hotkey_handler(app)); !registered) {
      dlog("ERROR: update_agent_hotkey register failed: " + registered.error());
      return std::unexpected("Failed to register agent hotkey '" + *new_hotkey + "': " + registered.error());
    }
    dlog("OK: update_agent_hotkey registered: " + *new_hotkey);
    logger()->info("Agent hotkey updated to: {}", *new_hotkey);
  } else {
    logger()->info("Agent hotkey cleared");
  }

  // Keep the choice in the settings and the file.
  app->state->lock()->settings.agent_hotkey = new_hotkey;
  persist_current_settings(app);
  return {};
}

void add_hotkey_commands(CommandTable& table) {
  table.add("update_hotkey", CommandKind::Sync, update_hotkey_command);
  table.add("update_agent_hotkey", CommandKind::Sync, update_agent_hotkey_command);
}

}  // namespace voxalune::app
