// save_settings against the fake shell with real engines and synthetic model files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/persistence.h"
#include "lib/test_app.h"
#include "llm/engine.h"
#include "gguf_model_gen/model_gen.h"
#include "state/json.h"
#include "stt/engine.h"
#include "whisper_model_gen/model_gen.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using state::LlmModel;
using state::WhisperModel;
using testing::FakeShell;
using testing::read_file;
using testing::TestApp;

// Each test gets a fresh application in a temporary data directory, with both engines present but
// empty. Tests prepare model files and state by hand, call save(), then compare the reply, the
// state, the settings file and the engines.
class SaveSettings : public ::testing::Test {
 protected:
  // TestApp leaves stt and llm unset, so the engines are put in before a command can use them. The
  // models directory has to exist because the write helpers place files straight into it.
  SaveSettings() {
    t.app->stt = std::make_shared<Guarded<stt::SttEngine>>();
    t.app->llm = std::make_shared<Guarded<llm::LlmEngine>>();
    fs::create_directories(models);
  }

  // Sends the settings through their JSON form, so a save also covers the parsing of the argument.
  // A successful reply holds null.
  CommandResult save(const state::Settings& settings) {
    return t.invoke("save_settings", {{"newSettings", json::parse(state::settings_to_compact_json(settings))}});
  }
  state::Settings current() { return t.app->state->lock()->settings; }

  fs::path whisper_file(WhisperModel model) const { return models / state::file_name(model); }
  void write_whisper(WhisperModel model) {
    auto recipe = tools::whisper_preset("test", false);
    ASSERT_TRUE(recipe);
    auto written = tools::write_whisper_model(whisper_file(model), *recipe);
    ASSERT_TRUE(written) << written.error();
  }
  void write_llm(LlmModel model) {
    fixtures::ModelRecipe recipe;
    // The engine refuses a file whose architecture differs from the one it is asked to load, so
    // the recipe has to match the model.
    recipe.architecture = std::string(state::architecture(model));
    auto written = fixtures::write_model(recipe, models / state::file_name(model), models / state::tokenizer_file_name(model));
    ASSERT_TRUE(written) << written.error();
  }
  // An existing file that cannot be loaded makes the load fail, whereas a missing file makes the
  // command skip it without an error.
  static void write_garbage(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "this is not a model file at all";
  }

  TestApp t{FakeShell::MainThread::Thread};
  // Initialised from t, so it has to stay below it.
  const fs::path models = t.app_dir() / "models";
};

TEST_F(SaveSettings, IdenticalSettingsRewriteTheFileOnAWorkerAndLoadNothing) {
  std::promise<std::pair<CommandResult, bool>> replied;
  t.shell.on_main([&] {
    ASSERT_TRUE(route(t.app, "save_settings", {{"newSettings", json::object()}}, [&](CommandResult r) {
      replied.set_value({std::move(r), t.shell.on_main_thread()});
    }));
  });
  auto [reply, on_main] = replied.get_future().get();
  EXPECT_EQ(reply.value(), nullptr);
  EXPECT_FALSE(on_main);
  // Settings equal to the stored ones are still written out; an empty object stands for the
  // defaults.
  EXPECT_EQ(read_file(t.app_dir() / "settings.json"), state::settings_to_pretty_json(state::Settings::defaults()));
  EXPECT_FALSE(t.app->stt->lock()->is_loaded());
  EXPECT_FALSE(t.app->llm->lock()->has_model());
  EXPECT_FALSE(t.app->state->lock()->model_loaded);
  EXPECT_FALSE(t.app->state->lock()->llm_loaded);
}

TEST_F(SaveSettings, ReadsBothFormsAndRefusesWhatIsNoSettings) {
  // The inner braces make a JSON array, not an object, because its items are plain strings. They
  // fill the fields by position, here hotkey and injection mode, the rest keep their defaults, and
  // the extra argument is ignored.
  EXPECT_EQ(t.invoke("save_settings", {{"newSettings", {"F1", "CopyOnly"}}, {"other", 1}}).value(), nullptr);
  state::Settings expected;
  expected.hotkey = "F1";
  expected.injection_mode = state::InjectionMode::CopyOnly;
  EXPECT_EQ(current(), expected);
  EXPECT_EQ(load_settings(t.app_dir() / "settings.json"), expected);

  const std::string before = read_file(t.app_dir() / "settings.json");
  // In turn: a bare number, an enum name in the wrong case, a number where a name belongs,
  // ai_prompt and claude_prompt together, an array of numbers, and null.
  for (const json& bad : {json(5), json::parse(R"({"whisper_model":"tinyen"})"), json::parse(R"({"injection_mode":1})"),
                          json::parse(R"({"ai_prompt":"a","claude_prompt":"b"})"), json(std::vector<int>(13, 0)),
                          json(nullptr)}) {
    auto refused = t.invoke("save_settings", {{"newSettings", bad}});
    ASSERT_FALSE(refused) << bad.dump();
    EXPECT_TRUE(refused.error().starts_with("invalid args `newSettings` for command `save_settings`: "))
        << refused.error();
    EXPECT_GT(refused.error().size(), std::string("invalid args `newSettings` for command `save_settings`: ").size());
  }
  EXPECT_EQ(current(), expected);
  EXPECT_EQ(read_file(t.app_dir() / "settings.json"), before);
}

TEST_F(SaveSettings, SpeechModelFollowsTheChoice) {
  // The base model is loaded, as start-up would have done.
  write_whisper(WhisperModel::BaseEn);
  ASSERT_TRUE(t.app->stt->lock()->load_model(whisper_file(WhisperModel::BaseEn)));
  // The flag lives in the state, apart from the engine, so loading the engine directly does not
  // set it.
  t.app->state->lock()->model_loaded = true;

  // A model whose file is missing: not loaded, but the engine keeps the old one.
  state::Settings settings;
  settings.whisper_model = WhisperModel::TinyEn;
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_FALSE(t.app->state->lock()->model_loaded);
  EXPECT_EQ(t.app->stt->lock()->model_path(), whisper_file(WhisperModel::BaseEn));
  EXPECT_EQ(current().whisper_model, WhisperModel::TinyEn);

  // Unchanged choice: no attempt, even though the file has appeared since.
  write_whisper(WhisperModel::TinyEn);
  // The stored choice is already TinyEn, and the command compares against that rather than against
  // the flag.
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_FALSE(t.app->state->lock()->model_loaded);

  // A model whose file is there.
  write_whisper(WhisperModel::SmallEn);
  settings.whisper_model = WhisperModel::SmallEn;
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_TRUE(t.app->state->lock()->model_loaded);
  EXPECT_EQ(t.app->stt->lock()->model_path(), whisper_file(WhisperModel::SmallEn));
}

TEST_F(SaveSettings, FailedSpeechLoadEndsTheCommandAfterTheSettingsAreStored) {
  write_whisper(WhisperModel::BaseEn);
  ASSERT_TRUE(t.app->stt->lock()->load_model(whisper_file(WhisperModel::BaseEn)));
  {
    // The guard ends with this block; holding it during save() would block the command, which
    // needs the same state.
    auto state = t.app->state->lock();
    state->model_loaded = true;
    state->llm_loaded = true;
    state->settings.llm_enabled = true;
  }
  write_garbage(whisper_file(WhisperModel::MediumEn));
  // A separate engine supplies the expected message, since the command passes on the engine's
  // error unchanged.
  const std::string engine_error = stt::SttEngine().load_model(whisper_file(WhisperModel::MediumEn)).error();
  ASSERT_FALSE(engine_error.empty());

  state::Settings settings;
  settings.whisper_model = WhisperModel::MediumEn;
  settings.llm_enabled = false;  // would clear llm_loaded, but the command ends before that
  EXPECT_EQ(save(settings).error(), engine_error);

  // The new choice is in memory and on disk although the load failed, while the flag and the
  // engine still describe BaseEn.
  EXPECT_EQ(current(), settings);
  EXPECT_EQ(load_settings(t.app_dir() / "settings.json"), settings);
  EXPECT_TRUE(t.app->state->lock()->model_loaded);
  EXPECT_TRUE(t.app->state->lock()->llm_loaded);
  EXPECT_EQ(t.app->stt->lock()->model_path(), whisper_file(WhisperModel::BaseEn));
}

TEST_F(SaveSettings, LanguageModelLoadsWhenTurnedOnOrChanged) {
  state::Settings settings;  // SmolLM2TinyQ8, off

  // On, but the tokenizer file is missing.
  fs::path model = models / state::file_name(LlmModel::SmolLM2TinyQ8);
  fs::path tokenizer = models / state::tokenizer_file_name(LlmModel::SmolLM2TinyQ8);
  write_llm(LlmModel::SmolLM2TinyQ8);
  fs::rename(tokenizer, models / "aside.json");
  settings.llm_enabled = true;
  // Set by hand so that the false below is the command's doing and not the initial value.
  t.app->state->lock()->llm_loaded = true;
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_FALSE(t.app->state->lock()->llm_loaded);

  // Still on, same model, both files there now: no second attempt.
  fs::rename(models / "aside.json", tokenizer);
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_FALSE(t.app->state->lock()->llm_loaded);
  EXPECT_FALSE(t.app->llm->lock()->has_model());

  // Off, then on again: loaded afresh.
  settings.llm_enabled = false;
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_FALSE(t.app->state->lock()->llm_loaded);
  settings.llm_enabled = true;
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_TRUE(t.app->state->lock()->llm_loaded);
  EXPECT_TRUE(t.app->llm->lock()->has_model());

  // Off: the flag goes, the engine keeps its model in memory.
  settings.llm_enabled = false;
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_FALSE(t.app->state->lock()->llm_loaded);
  EXPECT_TRUE(t.app->llm->lock()->has_model());

  // Another model while on, with the Qwen architecture.
  write_llm(LlmModel::Qwen25_05BQ4);
  // The last save stored off, so this one changes the switch and the model together.
  settings.llm_enabled = true;
  settings.llm_model = LlmModel::Qwen25_05BQ4;
  // Loading succeeds only if the command passes the architecture that belongs to the chosen model.
  EXPECT_EQ(save(settings).value(), nullptr);
  EXPECT_TRUE(t.app->state->lock()->llm_loaded);
}

TEST_F(SaveSettings, FailedLanguageModelLoadIsTheReply) {
  state::Settings settings;
  settings.llm_enabled = true;
  write_llm(LlmModel::SmolLM2TinyQ8);
  ASSERT_EQ(save(settings).value(), nullptr);
  ASSERT_TRUE(t.app->state->lock()->llm_loaded);

  // The Q4 variant shares the tokenizer file; its model file is broken.
  const fs::path broken = models / state::file_name(LlmModel::SmolLM2TinyQ4);
  write_garbage(broken);
  // The tokenizer is read before the model, so it must load for this message to be about the
  // broken model file.
  const std::string engine_error =
      llm::LlmEngine()
          .load_model(broken, models / state::tokenizer_file_name(LlmModel::SmolLM2TinyQ4), "llama")
          .error();
  settings.llm_model = LlmModel::SmolLM2TinyQ4;
  EXPECT_EQ(save(settings).error(), engine_error);
  EXPECT_EQ(current(), settings);
  // The flag stays true for the Q8 model still in the engine, although the stored choice is now
  // Q4.
  EXPECT_TRUE(t.app->state->lock()->llm_loaded);
  EXPECT_TRUE(t.app->llm->lock()->has_model());
}

}  // namespace
}  // namespace voxalune::app
