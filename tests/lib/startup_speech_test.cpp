// The setup hook's speech-model step: loaded when the selected model's file is there and
// sound, ignored when the file is corrupt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/log_capture.h"
#include "lib/persistence.h"
#include "lib/setup.h"
#include "llm/engine.h"
#include "model_gen.h"
#include "stt/engine.h"
#include "support/setup_shell.h"
#include "support/temp_dir.h"

namespace voxalune::app {
namespace {

class SpeechModelAtStartup : public ::testing::Test {
 protected:
  // The variable has to be set before model_dir() is called, because the paths are worked out from
  // it. The app keeps a plain pointer to shell_, which is declared before app_ and so outlives it.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    app_ = std::make_shared<App>();
    app_->state = state::new_shared_state();
    app_->stt = std::make_shared<Guarded<stt::SttEngine>>();
    app_->llm = std::make_shared<Guarded<llm::LlmEngine>>();
    app_->platform.shell = &shell_;
    std::filesystem::create_directories(model_dir());
    // The default settings select BaseEn.
    model_ = model_dir() / state::file_name(state::WhisperModel::BaseEn);
  }

  voxalune::testing::TempDir data_;
  voxalune::testing::SetupShell shell_;
  AppHandle app_;
  std::filesystem::path model_;
};

TEST_F(SpeechModelAtStartup, LoadsTheSelectedModel) {
  auto recipe = tools::whisper_preset("test", false);
  ASSERT_TRUE(recipe);
  ASSERT_TRUE(tools::write_whisper_model(model_, *recipe));
  // Captures from here on, so it must exist before setup() runs.
  voxalune::testing::LogCapture log("voxalune_lib", "%l %v");
  ASSERT_TRUE(setup(app_, shell_));
  // The flag and the log line are checked together, since either could be set without the other.
  EXPECT_TRUE(app_->state->lock()->model_loaded);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("info Whisper model loaded at startup\n"));
}

TEST_F(SpeechModelAtStartup, ACorruptFileLeavesItUnloaded) {
  auto recipe = tools::whisper_preset("test", false);
  ASSERT_TRUE(tools::write_whisper_model(model_, *recipe));
  // Cutting the file to half its size leaves it present under the right name but incomplete, so
  // the load is attempted and fails.
  std::filesystem::resize_file(model_, std::filesystem::file_size(model_) / 2);
  voxalune::testing::LogCapture log("voxalune_lib", "%l %v");
  // A model that cannot be loaded does not end the hook; it still reports success.
  ASSERT_TRUE(setup(app_, shell_));
  EXPECT_FALSE(app_->state->lock()->model_loaded);
  EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("loaded at startup")));
}

}  // namespace
}  // namespace voxalune::app
