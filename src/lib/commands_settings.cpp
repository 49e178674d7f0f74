// save_settings: store a whole new Settings, write the file, then (re)load the speech model
// and the language model that the new settings select.
#include <filesystem>
#include <system_error>

#include "lib/args.h"
#include "lib/commands.h"
#include "lib/persistence.h"
#include "llm/engine.h"
#include "state/json.h"
#include "stt/engine.h"
#include "util/log.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;

// A file counts as present when its metadata can be read.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

CommandResult save_settings(const AppHandle& app, const nlohmann::json& args) {
  auto value = args::any(args, "newSettings", "save_settings");
  if (!value) return std::unexpected(value.error());
  auto read = state::settings_from_value(*value);
  if (!read) return std::unexpected(args::refusal("newSettings", "save_settings", read.error()));
  const state::Settings& settings = *read;

  // What the models were chosen from before.
  state::WhisperModel old_whisper;
  bool old_llm_enabled;
  state::LlmModel old_llm;
  {
    auto state = app->state->lock();
    old_whisper = state->settings.whisper_model;
    old_llm_enabled = state->settings.llm_enabled;
    old_llm = state->settings.llm_model;
  }

  // The language model is loaded again when it changed, or when it is turned on.
  const bool reload_llm = settings.llm_model != old_llm || (!old_llm_enabled && settings.llm_enabled);

  // The new settings replace the old ones as a whole.
  app->state->lock()->settings = settings;

  // The file.
  persist_settings(settings);

  // A different speech model.
  if (settings.whisper_model != old_whisper) {
    const fs::path model = model_dir() / state::file_name(settings.whisper_model);
    if (!file_exists(model)) {
      app->state->lock()->model_loaded = false;  // the engine keeps what it holds
    } else {
      auto engine = app->stt->lock();
      auto loaded = engine->load_model(model);
      if (!loaded) return std::unexpected(loaded.error());
      app->state->lock()->model_loaded = true;
    }
  }

  // The language model, when it is on and is to be loaded again.
  if (settings.llm_enabled && reload_llm) {
    const fs::path dir = model_dir();
    const fs::path model = dir / state::file_name(settings.llm_model);
    const fs::path tokenizer = dir / state::tokenizer_file_name(settings.llm_model);
    if (!file_exists(model) || !file_exists(tokenizer)) {
      app->state->lock()->llm_loaded = false;
    } else {
      auto engine = app->llm->lock();
      auto loaded = engine->load_model(model, tokenizer, state::architecture(settings.llm_model));
      if (!loaded) return std::unexpected(loaded.error());
      app->state->lock()->llm_loaded = true;
    }
  }

  // Turned off: the engine keeps its model in memory, but it counts as not loaded.
  if (!settings.llm_enabled) app->state->lock()->llm_loaded = false;

  log::get("voxalune_lib")->info("Settings saved");
  return nullptr;
}

}  // namespace

void add_settings_commands(CommandTable& table) { table.add("save_settings", CommandKind::Async, save_settings); }

}  // namespace voxalune::app
