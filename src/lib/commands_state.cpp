// The commands on the application state: the status, settings and history queries, history
// deletion and the two model flags.
#include <vector>

#include "lib/args.h"
#include "lib/commands.h"
#include "lib/persistence.h"
#include "state/json.h"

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

CommandResult is_model_loaded(const AppHandle& app, const nlohmann::json&) {
  return app->state->lock()->model_loaded;
}

CommandResult is_llm_loaded(const AppHandle& app, const nlohmann::json&) { return app->state->lock()->llm_loaded; }

}  // namespace

void add_state_commands(CommandTable& table) {
  table.add("get_status", CommandKind::Sync, get_status);
  table.add("get_settings", CommandKind::Sync, get_settings);
  table.add("get_history", CommandKind::Sync, get_history);
  table.add("delete_history_entry", CommandKind::Sync, delete_history_entry);
  table.add("clear_history", CommandKind::Sync, clear_history);
  table.add("is_model_loaded", CommandKind::Sync, is_model_loaded);
  table.add("is_llm_loaded", CommandKind::Sync, is_llm_loaded);
}

}  // namespace voxalune::app
