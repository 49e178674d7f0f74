// voxalune-cli inject: standard input delivered into the focused window of another process
// (this test's entry), and clipboard text that is still there after the command has ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inject/desktop.h"

namespace {

using voxalune::test::EntryWindow;
using voxalune::test::run_process;

const std::string kCli = VOXALUNE_BINARY_DIR "/src/cli/voxalune-cli";

// Gives each test a fresh entry window that holds the keyboard focus, since injected text goes to
// whichever window is focused.
class CliInject : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so entry() is not reached
    // without a window.
    ASSERT_TRUE(voxalune::test::init_gtk()) << "no X display";
    window_.emplace();
    ASSERT_TRUE(window_->focused()) << "the entry did not get the keyboard focus";
  }
  EntryWindow& entry() { return *window_; }

 private:
  // Optional because the window may only be created once GTK has been initialised in SetUp.
  std::optional<EntryWindow> window_;
};

TEST_F(CliInject, TypeDeliversStandardInputUnchanged) {
  auto run = run_process({kCli, "inject", "--mode", "Type"}, "Hé 日本 🎤 ok");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(entry().shows("Hé 日本 🎤 ok")) << entry().text();
}

TEST_F(CliInject, ClipboardTextOutlivesTheCommand) {
  auto copied = run_process({kCli, "inject", "--mode", "CopyOnly"}, "copied 日本");
  ASSERT_EQ(copied.status, 0) << copied.err;
  // The command has already exited here, so the text has to be served by something that outlives
  // it.
  EXPECT_EQ(voxalune::test::read_clipboard_with_xclip().out, "copied 日本");
  // CopyOnly must leave the focused window untouched.
  EXPECT_EQ(entry().text(), "");

  // Pasted into this process from the one the command left behind.
  auto pasted = run_process({kCli, "inject", "--mode", "Clipboard"}, "pasted ü");
  ASSERT_EQ(pasted.status, 0) << pasted.err;
  EXPECT_TRUE(entry().shows("pasted ü")) << entry().text();
  EXPECT_EQ(voxalune::test::read_clipboard_with_xclip().out, "pasted ü");
}

TEST_F(CliInject, RefusesOtherArguments) {
  // The mode is case-sensitive, must follow --mode, and allows nothing after it.
  const std::vector<std::vector<std::string>> refused = {
      {}, {"--mode"}, {"--mode", "type"}, {"--mode", "Paste"}, {"--mode", "Type", "extra"}, {"Type"},
  };
  for (const auto& args : refused) {
    std::vector<std::string> argv{kCli, "inject"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = run_process(argv, "text");
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_NE(run.err.find("usage: voxalune-cli inject --mode Type|Clipboard|CopyOnly"), std::string::npos);
  }
  // Every refused run was given text on standard input, and none of it may have reached the
  // window.
  EXPECT_EQ(entry().text(), "");
}

// Needs no window, so it does without the fixture.
TEST(CliInjectWithoutDisplay, FailsWithTheLayersText) {
  const std::pair<const char*, std::string> cases[] = {
      {"Type", "Could not open the X display for input simulation: DISPLAY is not set\n"},
      {"Clipboard", "Could not open the X display for the clipboard: DISPLAY is not set\n"},
      {"CopyOnly", "Could not open the X display for the clipboard: DISPLAY is not set\n"},
  };
  for (const auto& [mode, error] : cases) {
    // env -u removes DISPLAY for the child alone; this process keeps its own.
    auto run = run_process({"env", "-u", "DISPLAY", kCli, "inject", "--mode", mode}, "text");
    EXPECT_EQ(run.status, 1) << mode;
    EXPECT_EQ(run.err, error);
  }
}

}  // namespace
