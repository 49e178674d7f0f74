// The simple commands: status, settings and history queries, history deletion, the two model
// flags, the feedback sound, clipboard copy, re-delivery of a text and the device list.
#include <utility>
#include <vector>

#include "audio/recorder.h"
#include "lib/args.h"
#include "lib/commands.h"
#include "lib/persistence.h"
#include "state/json.h"
#include "util/log.h"

namespace voxalune::app {
namespace {

using nlohmann::ordered_json;

CommandResult get_status(const AppHandle& app, const nlohmann::json&) {
  state::RecordingStatus status = app->state->lock()->status;
  return ordered_json(std::string(state::spelling(status)));
}

CommandResult get_settings(const AppHandle& app, const nlohmann::json&) {
  state::Settings settings = app->state->lock()->settings;
  // The records' own writer gives the twelve keys in file order; ordered_json keeps them so.
  return ordered_json::parse(state::settings_to_compact_json(settings));
}

ordered_json history_item(const state::TranscriptEntry& entry) {
  const auto optional = [](const auto& value) { return value ? ordered_json(*value) : ordered_json(nullptr); };
  ordered_json item = ordered_json::object();  // keys in alphabetical order
  item["is_agent_response"] = entry.is_agent_response;
  item["processing_ms"] = optional(entry.processing_ms);
  item["text"] = entry.text;
  item["timestamp"] = entry.timestamp;
  item["word_count"] = optional(entry.word_count);
  return item;
}

CommandResult get_history(const AppHandle& app, const nlohmann::json&) {
  ordered_json items = ordered_json::array();
  {
    auto state = app->state->lock();
    for (const state::TranscriptEntry& entry : state->history) items.push_back(history_item(entry));
  }
  return items;
}

CommandResult delete_history_entry(const AppHandle& app, const nlohmann::json& args) {
  auto idx = args::unsigned_int(args, "idx", "delete_history_entry");
  if (!idx) return std::unexpected(idx.error());
  auto state = app->state->lock();
  if (*idx < state->history.size()) state->history.erase(state->history.begin() + static_cast<std::ptrdiff_t>(*idx));
  // Rewritten even when nothing was removed. Written under the lock: a copy written after the
  // lock was let go could land after a newer history's write and leave the file behind.
  persist_history(state->history);
  return nullptr;
}

CommandResult clear_history(const AppHandle& app, const nlohmann::json&) {
  auto state = app->state->lock();
  state->history.clear();
  persist_history(state->history);
  return nullptr;
}

CommandResult list_audio_devices(const AppHandle&, const nlohmann::json&) {
  return ordered_json::parse(audio::to_json(audio::list_input_devices()));
}

CommandResult is_model_loaded(const AppHandle& app, const nlohmann::json&) {
  return app->state->lock()->model_loaded;
}

CommandResult is_llm_loaded(const AppHandle& app, const nlohmann::json&) { return app->state->lock()->llm_loaded; }

CommandResult play_sound(const AppHandle& app, const nlohmann::json& args) {
  auto sound_type = args::string(args, "soundType", "play_sound");
  if (!sound_type) return std::unexpected(sound_type.error());
  const bool enabled = app->state->lock()->settings.sound_enabled;
  if (enabled) app->platform.sounds->play_beep(*sound_type);
  return nullptr;
}

CommandResult copy_to_clipboard(const AppHandle& app, const nlohmann::json& args) {
  auto text = args::string(args, "text", "copy_to_clipboard");
  if (!text) return std::unexpected(text.error());
  // On the main thread already, so the step runs before the reply.
  auto handed = app->shell().run_on_main([delivery = app->platform.delivery, text = std::move(*text)] {
    (void)delivery->copy_to_clipboard(text);
  });
  if (!handed) return std::unexpected(handed.error());
  return nullptr;
}

CommandResult reinject_text(const AppHandle& app, const nlohmann::json& args) {
  auto text = args::string(args, "text", "reinject_text");
  if (!text) return std::unexpected(text.error());
  const state::InjectionMode mode = app->state->lock()->settings.injection_mode;
  auto handed = app->shell().run_on_main([delivery = app->platform.delivery, text = std::move(*text), mode] {
    auto delivered = delivery->inject(text, mode);
    if (!delivered) {
      log::get("voxalune_lib")->error("Re-injection failed: {}, copying to clipboard", delivered.error());
      (void)delivery->copy_to_clipboard(text);
    }
  });
  if (!handed) return std::unexpected(handed.error());
  return nullptr;
}

}  // namespace

void add_simple_commands(CommandTable& table) {
  table.add("get_status", CommandKind::Sync, get_status);
  table.add("get_settings", CommandKind::Sync, get_settings);
  table.add("get_history", CommandKind::Sync, get_history);
  table.add("delete_history_entry", CommandKind::Sync, delete_history_entry);
  table.add("clear_history", CommandKind::Sync, clear_history);
  table.add("list_audio_devices", CommandKind::Sync, list_audio_devices);
  table.add("is_model_loaded", CommandKind::Sync, is_model_loaded);
  table.add("is_llm_loaded", CommandKind::Sync, is_llm_loaded);
  table.add("play_sound", CommandKind::Sync, play_sound);
  table.add("copy_to_clipboard", CommandKind::Sync, copy_to_clipboard);
  table.add("reinject_text", CommandKind::Sync, reinject_text);
}

}  // namespace voxalune::app
