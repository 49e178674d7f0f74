// The setup hook and its handlers against a fake shell: files into the state, models loaded
// when their files are there, the tray with its menu, the overlay's options and position, the
// close handler, and the failures that end the hook or do not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/log_capture.h"
#include "lib/persistence.h"
#include "lib/setup.h"
#include "llm/engine.h"
#include "stt/engine.h"
#include "model_gen.h"
#include "support/setup_shell.h"
#include "support/temp_dir.h"

namespace voxalune::app {
namespace {

using voxalune::testing::TempDir;

using FakeShell = voxalune::testing::SetupShell;

// Accepts each registration without keeping it and remembers just the pause flag, which is what
// the tray's toggle works on.
class FakeShortcuts final : public GlobalShortcuts {
 public:
  std::expected<void, std::string> register_shortcut(const std::string&, Handler) override { return {}; }
  std::expected<void, std::string> unregister_shortcut(const std::string&) override { return {}; }
  void set_paused(bool value) override { paused_ = value; }
  bool paused() const override { return paused_; }

 private:
  bool paused_ = false;
};

// A data directory of the test's own (the persistence layer reads XDG_DATA_HOME at every call).
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the setenv below may invalidate the pointer. An unset variable
    // leaves saved_ empty, so TearDown removes the variable instead of setting it to an empty
    // value.
    if (old) saved_ = old;
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    app_ = std::make_shared<App>();
    app_->state = state::new_shared_state();
    app_->stt = std::make_shared<Guarded<stt::SttEngine>>();
    app_->llm = std::make_shared<Guarded<llm::LlmEngine>>();
    // Of the platform, just the shell is filled in here; a test that needs the hotkey service adds
    // its own.
    app_->platform.shell = &shell_;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  // Replaces the file's content; the temporary stream is closed at the end of the statement, so
  // setup finds the whole text.
  void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  TempDir data_;
  std::optional<std::string> saved_;
  FakeShell shell_;
  AppHandle app_;
};

TEST(OverlayPosition, FollowsThePrimaryMonitor) {
  struct Case {
    std::optional<LogicalSize> monitor;
    double x, y;
  };
  // The window is centred and its top lies 102 above the bottom edge: 1920 x 1080 gives (1920 -
  // 230) / 2 = 845 and 1080 - 102 = 978. An odd width keeps its half, as in 567.5, and no monitor
  // counts as 1920 x 1080.
  const Case cases[] = {
      {LogicalSize{1920, 1080}, 845, 978},
      {LogicalSize{960, 540}, 365, 438},  // 1920 x 1080 at scale 2
      {LogicalSize{1365, 768}, 567.5, 666},
      {std::nullopt, 845, 978},
  };
  for (const Case& c : cases) {
    LogicalPosition p = overlay_position(c.monitor);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

TEST(OverlayOptions, AsTheOverlayNeedsThem) {
  // The position is passed through unchanged. The width of 230 is the one overlay_position centres
  // with, so the two have to change together.
  WindowOptions o = overlay_window_options({845, 978});
  EXPECT_EQ(o.label, "overlay");
  EXPECT_EQ(o.page, "overlay.html");
  EXPECT_EQ(o.title, "");
  EXPECT_TRUE(o.transparent);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_TRUE(o.skip_taskbar);
  EXPECT_EQ(o.inner_size.width, 230);
  EXPECT_EQ(o.inner_size.height, 54);
  ASSERT_TRUE(o.position);
  EXPECT_EQ(o.position->x, 845);
  EXPECT_EQ(o.position->y, 978);
  EXPECT_FALSE(o.resizable);
  // Created hidden, and unable to take focus, so showing it later leaves the keyboard with the
  // window in use.
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.focusable);
}

TEST_F(SetupTest, FirstStartBuildsTrayOverlayAndCloseHandlerAndWritesNothing) {
  // Gives the overlay position checked below: (1366 - 230) / 2 = 568 and 768 - 102 = 666.
  shell_.monitor = LogicalSize{1366, 768};
  ASSERT_TRUE(setup(app_, shell_));

  EXPECT_FALSE(std::filesystem::exists(app_data_dir())) << "a first start must create no files";
  {
    auto state = app_->state->lock();
    EXPECT_EQ(state->settings, state::Settings::defaults());
    EXPECT_TRUE(state->history.empty());
    EXPECT_FALSE(state->model_loaded);
    EXPECT_FALSE(state->llm_loaded);
  }

  ASSERT_TRUE(shell_.tray);
  EXPECT_EQ(shell_.tray->id, "main-tray");
  EXPECT_EQ(shell_.tray->tooltip, "Voxalune — Voice to Text");
  // Four bytes per pixel, so 1024 pixels.
  EXPECT_EQ(shell_.tray->icon.rgba.size(), 4096u);
  // Fatal, because the entries are read by index below; the separator takes a place of its own,
  // which puts Quit at 3.
  ASSERT_EQ(shell_.tray->menu.size(), 4u);
  EXPECT_EQ(shell_.tray->menu[0].id, "open");
  EXPECT_EQ(shell_.tray->menu[0].text, "Open Voxalune");
  EXPECT_EQ(shell_.tray->menu[1].id, "toggle");
  EXPECT_EQ(shell_.tray->menu[1].text, "Enable / Disable");
  EXPECT_EQ(shell_.tray->menu[2].kind, MenuEntry::Kind::Separator);
  EXPECT_EQ(shell_.tray->menu[3].id, "quit");
  EXPECT_EQ(shell_.tray->menu[3].text, "Quit");
  EXPECT_EQ(shell_.tray->secondary_item, "open");

  ASSERT_EQ(shell_.windows.size(), 1u);
  EXPECT_EQ(shell_.windows[0].label, "overlay");
  EXPECT_FALSE(shell_.windows[0].visible);
  EXPECT_EQ(shell_.windows[0].position->x, 568);
  EXPECT_EQ(shell_.windows[0].position->y, 666);

  // The main window's close request hides it.
  ASSERT_TRUE(shell_.close_handlers.contains("main"));
  shell_.close_handlers["main"]();
  EXPECT_EQ(shell_.window_requests(), (std::vector<std::string>{"hide main"}));
}

TEST_F(SetupTest, FilesGoIntoTheStateAndTheLanguageModelLoadsWhenBothFilesAreThere) {
  // Written before setup runs, which is when the files are read. Three fields are enough for a
  // valid file.
  write(settings_path(), R"({"tone": "formal", "llm_enabled": true, "llm_model": "SmolLM2TinyQ8"})");
  write(history_path(), R"([{"text": "hello there", "timestamp": 1700000000, "word_count": 2, "processing_ms": 40}])");
  std::filesystem::create_directories(model_dir());
  std::filesystem::path model = model_dir() / state::file_name(state::LlmModel::SmolLM2TinyQ8);
  std::filesystem::path tokenizer = model_dir() / state::tokenizer_file_name(state::LlmModel::SmolLM2TinyQ8);
  ASSERT_TRUE(fixtures::write_model(fixtures::ModelRecipe{}, model, tokenizer));

  // The capture has to start before setup, or the start-up line would be missed.
  voxalune::testing::LogCapture log("voxalune_lib", "%l %v");
  ASSERT_TRUE(setup(app_, shell_));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("info LLM model loaded at startup\n"));
  auto state = app_->state->lock();
  EXPECT_EQ(state->settings.tone, "formal");
  EXPECT_TRUE(state->settings.llm_enabled);
  ASSERT_EQ(state->history.size(), 1u);
  EXPECT_EQ(state->history[0].text, "hello there");
  EXPECT_TRUE(state->llm_loaded);
  // No speech model file was written; that stops neither the hook nor the language model.
  EXPECT_FALSE(state->model_loaded);
}

TEST_F(SetupTest, ModelsWithAMissingOrBrokenFileStayUnloaded) {
  write(settings_path(), R"({"llm_enabled": true, "llm_model": "Qwen25_05BQ4"})");
  std::filesystem::create_directories(model_dir());
  // The model without its tokenizer.
  write(model_dir() / state::file_name(state::LlmModel::Qwen25_05BQ4), "not a model");
  voxalune::testing::LogCapture log("voxalune_lib", "%l %v");
  ASSERT_TRUE(setup(app_, shell_));
  EXPECT_FALSE(app_->state->lock()->llm_loaded);

  // Both files, but not loadable.
  write(model_dir() / state::tokenizer_file_name(state::LlmModel::Qwen25_05BQ4), "{}");
  // The second run gets a fresh shell, while the application and the log capture stay the same, so
  // the log check at the end covers both attempts.
  FakeShell again;
  app_->platform.shell = &again;
  ASSERT_TRUE(setup(app_, again));
  EXPECT_FALSE(app_->state->lock()->llm_loaded);
  EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("loaded at startup")))
      << "a model that is not loaded is not logged";
}

TEST_F(SetupTest, WhatEndsTheHookAndWhatDoesNot) {
  // Without a primary monitor the overlay goes to the fixed place.
  shell_.monitor.reset();
  ASSERT_TRUE(setup(app_, shell_));
  EXPECT_EQ(shell_.windows.at(0).position->x, 845);
  EXPECT_EQ(shell_.windows.at(0).position->y, 978);

  // No overlay and no main window: the hook still succeeds, without a close handler.
  FakeShell bare;
  bare.refuse_windows = true;
  bare.set_windows({});
  app_->platform.shell = &bare;
  EXPECT_TRUE(setup(app_, bare));
  EXPECT_TRUE(bare.close_handlers.empty());
  EXPECT_TRUE(bare.tray);

  // The tray is essential.
  FakeShell no_tray;
  no_tray.refuse_tray = true;
  // The shell's own error text comes back unchanged.
  EXPECT_EQ(setup(app_, no_tray), std::unexpected(std::string("no tray today")));
  FakeShell no_icon;
  // A missing icon ends the hook before a tray is created.
  no_icon.icon.reset();
  EXPECT_FALSE(setup(app_, no_icon));
  EXPECT_FALSE(no_icon.tray);
}

TEST_F(SetupTest, TrayMenuHandler) {
  FakeShortcuts shortcuts;
  app_->platform.shortcuts = &shortcuts;
  ASSERT_TRUE(setup(app_, shell_));
  ASSERT_TRUE(shell_.tray);
  EXPECT_TRUE(shell_.tray->menu[1].checked) << "the hotkeys start enabled";

  shell_.tray->on_menu("open");
  // The order counts: the window is shown before it is given focus.
  EXPECT_EQ(shell_.window_requests(), (std::vector<std::string>{"show main", "focus main"}));

  shell_.tray->on_menu("toggle");
  // The check mark is the opposite of paused, so each click flips both.
  EXPECT_TRUE(shortcuts.paused());
  EXPECT_FALSE(shell_.checked["toggle"]);
  shell_.tray->on_menu("toggle");
  EXPECT_FALSE(shortcuts.paused());
  EXPECT_TRUE(shell_.checked["toggle"]);

  shell_.tray->on_menu("nothing");
  // An unknown id is ignored. The exit code stays empty until quit asks for one, which keeps no
  // exit apart from an exit with 0.
  EXPECT_FALSE(shell_.exit_code());
  shell_.tray->on_menu("quit");
  EXPECT_EQ(shell_.exit_code(), 0);

  // Without a hotkey service there is nothing to enable.
  app_->platform.shortcuts = nullptr;
  // The second toggle left the mark set, so the false comes from this click.
  shell_.tray->on_menu("toggle");
  EXPECT_FALSE(shell_.checked["toggle"]);
}

}  // namespace
}  // namespace voxalune::app
