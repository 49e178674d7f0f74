// The hotkey functions and commands against the fake global-shortcut service and shell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "lib/app_test_support.h"
#include "lib/hotkeys.h"
#include "lib/persistence.h"
#include "lib/test_app.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeGlobalShortcuts;
using testing::FakeShell;
using Event = FakeShell::Event;

// Runs the hotkey code on a TestApp with its default settings. Commands and key presses have taken
// effect when they return, so these tests read the events at once, with no settling step.
class HotkeysTest : public ::testing::Test {
 protected:
  // Changes the settings in memory only: nothing is registered and nothing is saved. A settings
  // file found later was therefore written by the command under test.
  void set_hotkeys(std::string hotkey, std::optional<std::string> agent) {
    auto state = app_->state->lock();
    state->settings.hotkey = std::move(hotkey);
    state->settings.agent_hotkey = std::move(agent);
  }
  state::Settings settings() const { return app_->state->lock()->settings; }
  CommandResult call(const std::string& name, const nlohmann::json& args) { return test_.invoke(name, args); }
  // Relies on no settings file being there when a test begins, so its mere existence shows that
  // something was saved.
  bool settings_file_written() const { return fs::exists(settings_path()); }

  // Accelerator texts of this process only: the debug log is shared by every test process.
  const std::string tag_ = "+F" + std::to_string(1 + ::getpid() % 24);

  testing::TestApp test_;
  testing::LogCapture log_;
  testing::DebugLogTail debug_log_;
  testing::FakeShell& shell_ = test_.shell;
  testing::FakeGlobalShortcuts& shortcuts_ = test_.shortcuts;
  AppHandle& app_ = test_.app;
};

TEST_F(HotkeysTest, StartupRegistersBothAndTheHandlersSendTheirEvents) {
  // The tag keeps the shared debug log readable for this process: with process id 50, 50 % 24 is 2
  // and the accelerator becomes "Ctrl+Alt+F3".
  const std::string agent = "Ctrl+Alt" + tag_;
  set_hotkeys("Ctrl+Shift+Space", agent);
  register_hotkeys(app_);

  // The order matters when both accelerators are equal, because the first registration keeps the
  // combination.
  EXPECT_EQ(shortcuts_.log(), (std::vector<std::string>{"register Ctrl+Shift+Space", "register " + agent}));
  EXPECT_TRUE(log_.contains("info: Registered hotkey: Ctrl+Shift+Space"));
  EXPECT_TRUE(log_.contains("info: Registered agent hotkey: " + agent));
  // The debug log is searched only for the tagged agent accelerator. A line about
  // "Ctrl+Shift+Space" could come from another test process.
  EXPECT_TRUE(debug_log_.contains("OK: Registered agent hotkey: " + agent));

  shortcuts_.press("Ctrl+Shift+Space");
  shortcuts_.release("Ctrl+Shift+Space");
  shortcuts_.press(agent);
  shortcuts_.release(agent);
  EXPECT_EQ(shell_.events(), (std::vector<Event>{{"hotkey-pressed", nullptr},
                                                 {"hotkey-released", nullptr},
                                                 {"agent-hotkey-pressed", nullptr},
                                                 {"agent-hotkey-released", nullptr}}));
  EXPECT_TRUE(log_.contains("info: AGENT HOTKEY PRESSED — emitting agent-hotkey-pressed"));
  EXPECT_TRUE(log_.contains("info: AGENT HOTKEY RELEASED — emitting agent-hotkey-released"));
  // Nothing at start-up touches the settings file.
  EXPECT_FALSE(settings_file_written());
}

TEST_F(HotkeysTest, StartupFailuresAreOnlyLogged) {
  // No agent hotkey: nothing registered for it, nothing logged.
  set_hotkeys("Ctrl+Shift+Space", std::nullopt);
  register_hotkeys(app_);
  EXPECT_EQ(shortcuts_.registrations(), std::vector<std::string>{"Ctrl+Shift+Space"});
  // Compares the complete log, so a missing agent hotkey must not leave even a notice.
  EXPECT_EQ(log_.records(), std::vector<std::string>{"info: Registered hotkey: Ctrl+Shift+Space"});

  // Both equal: the agent hotkey, registered second, fails; the combination stays the dictation's.
  FakeGlobalShortcuts fresh;
  // A new service starts without registrations, so the failure below can only come from the two
  // equal accelerators and not from the first part of the test.
  app_->platform.shortcuts = &fresh;
  const std::string same = "Ctrl+Shift" + tag_;
  set_hotkeys(same, same);
  register_hotkeys(app_);
  const std::string failure = "Failed to register agent hotkey '" + same + "': HotKey already registered";
  EXPECT_TRUE(log_.contains("error: " + failure));
  EXPECT_TRUE(debug_log_.contains("ERROR: " + failure));
  shell_.clear_events();
  fresh.press(same);
  // One press, one event: the failed second registration neither replaced the dictation handler
  // nor added its own.
  EXPECT_EQ(shell_.events(), (std::vector<Event>{{"hotkey-pressed", nullptr}}));

  // A dictation hotkey the service refuses.
  FakeGlobalShortcuts refusing;
  refusing.refuse("Ctrl+Q", "taken by another application");
  app_->platform.shortcuts = &refusing;
  set_hotkeys("Ctrl+Q", std::nullopt);
  register_hotkeys(app_);
  EXPECT_TRUE(log_.contains("error: Failed to register hotkey 'Ctrl+Q': taken by another application"));
  // A refused registration leaves the setting as the user chose it, so it can succeed at a later
  // start.
  EXPECT_EQ(settings().hotkey, "Ctrl+Q");
}

TEST_F(HotkeysTest, UpdateHotkeyMovesTheRegistrationAndPersistsIt) {
  const std::string next = "Alt" + tag_;
  set_hotkeys("Ctrl+Shift+Space", std::nullopt);
  register_hotkeys(app_);

  auto reply = call("update_hotkey", {{"newHotkey", next}, {"oldHotkey", "Ctrl+Shift+Space"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);
  EXPECT_EQ(shortcuts_.registrations(), std::vector<std::string>{next});
  EXPECT_EQ(settings().hotkey, next);
  // Checked apart from the value in memory, since this one is read back from the file and shows
  // that the change survives a restart.
  EXPECT_EQ(load_settings().hotkey, next);

  // The trace, in order (every debug-log line also reaches the facade), and in the file.
  const std::vector<std::string> trace{"info: Unregistered old hotkey: Ctrl+Shift+Space",
                                       "info: Registered new hotkey: " + next,
                                       "info: Hotkey persisted: " + next + " (old was: Ctrl+Shift+Space)"};
  const auto records = log_.records();
  // Only the last three records belong to the update. Those before them come from
  // register_hotkeys.
  EXPECT_EQ(std::vector<std::string>(records.end() - 3, records.end()), trace);
  EXPECT_TRUE(debug_log_.contains("Hotkey persisted: " + next + " (old was: Ctrl+Shift+Space)"));

  shortcuts_.press(next);
  // The new accelerator must carry the dictation handler along, not just hold a registration.
  EXPECT_EQ(shell_.events(), (std::vector<Event>{{"hotkey-pressed", nullptr}}));
}

TEST_F(HotkeysTest, FailedUpdateHotkeyKeepsTheOldOneWorking) {
  const std::string agent = "Ctrl+Alt" + tag_;
  set_hotkeys("Ctrl+Shift+Space", agent);
  register_hotkeys(app_);

  struct Case {
    std::string new_hotkey;
    std::string error;
  };
  shortcuts_.refuse("Ctrl+Shift+!", "unknown key name \"!\"");
  // Two ways to fail: a key that the service refuses, and an accelerator that the agent hotkey
  // already holds. The old accelerator is released before the new one is tried, so both cases
  // depend on it being registered again.
  for (const Case& c : {Case{"Ctrl+Shift+!", "unknown key name \"!\""}, Case{agent, "HotKey already registered"}}) {
    SCOPED_TRACE(c.new_hotkey);
    auto reply = call("update_hotkey", {{"newHotkey", c.new_hotkey}, {"oldHotkey", "Ctrl+Shift+Space"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Failed to register hotkey '" + c.new_hotkey + "': " + c.error);
    // The old accelerator is registered again and fires; the settings and the file are untouched.
    EXPECT_TRUE(shortcuts_.registered("Ctrl+Shift+Space"));
    EXPECT_EQ(settings().hotkey, "Ctrl+Shift+Space");
    // Saving comes after a successful registration, so a failed update must not create the file.
    EXPECT_FALSE(settings_file_written());
    EXPECT_FALSE(debug_log_.contains("Registered new hotkey: " + c.new_hotkey));
  }
  shell_.clear_events();
  shortcuts_.press("Ctrl+Shift+Space");
  // The second case tried to take this accelerator, so the press also shows that the agent handler
  // survived the attempt.
  shortcuts_.press(agent);
  EXPECT_EQ(shell_.events(), (std::vector<Event>{{"hotkey-pressed", nullptr}, {"agent-hotkey-pressed", nullptr}}));
}

TEST_F(HotkeysTest, FailedUpdateRegistersNothingThatWasNotReleased) {
  // The old accelerator was never registered (its start-up registration failed): nothing to restore.
  shortcuts_.refuse("Ctrl+Shift+Space", "taken by another application");
  shortcuts_.refuse("Ctrl+Q", "taken by another application");
  auto reply = call("update_hotkey", {{"newHotkey", "Ctrl+Q"}, {"oldHotkey", "Ctrl+Shift+Space"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to register hotkey 'Ctrl+Q': taken by another application");
  // The complete log ends with the failed registration. A third entry, "register
  // Ctrl+Shift+Space", would mean that the command tried to restore an accelerator which it had
  // not managed to release.
  EXPECT_EQ(shortcuts_.log(), (std::vector<std::string>{"unregister Ctrl+Shift+Space", "register Ctrl+Q"}));
}

TEST_F(HotkeysTest, UpdateAgentHotkey) {
  const std::string agent = "Ctrl+Alt" + tag_;
  const std::string next = "Super" + tag_;
  set_hotkeys("Ctrl+Shift+Space", agent);
  register_hotkeys(app_);

  // The same accelerator again: released and registered anew.
  ASSERT_TRUE(call("update_agent_hotkey", {{"newHotkey", agent}}));
  // Registering an accelerator that is still held fails with "HotKey already registered", so
  // success here shows that the old registration was released first.
  EXPECT_EQ(shortcuts_.log().back(), "register " + agent);
  EXPECT_TRUE(shortcuts_.registered(agent));

  // A new one: what the settings name is released (not what the caller might think).
  ASSERT_TRUE(call("update_agent_hotkey", {{"newHotkey", next}}));
  EXPECT_FALSE(shortcuts_.registered(agent));
  EXPECT_TRUE(shortcuts_.registered(next));
  // The next update finds the accelerator to release in this setting, so it has to follow each
  // successful change.
  EXPECT_EQ(settings().agent_hotkey, next);
  EXPECT_EQ(load_settings().agent_hotkey, next);
  EXPECT_TRUE(debug_log_.contains("OK: update_agent_hotkey registered: " + next));
  EXPECT_TRUE(log_.contains("info: Agent hotkey updated to: " + next));

  // The dictation accelerator: refused, the previous agent hotkey stays released.
  auto taken = call("update_agent_hotkey", {{"newHotkey", "Ctrl+Shift+Space"}});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Failed to register agent hotkey 'Ctrl+Shift+Space': HotKey already registered");
  // This differs from update_hotkey, which registers the old accelerator again. Here the setting
  // still names the previous agent hotkey although it is no longer registered.
  EXPECT_FALSE(shortcuts_.registered(next));
  EXPECT_EQ(settings().agent_hotkey, next);
  shell_.clear_events();
  shortcuts_.press("Ctrl+Shift+Space");
  EXPECT_EQ(shell_.events(), (std::vector<Event>{{"hotkey-pressed", nullptr}}));

  // Null (and a missing key, which reads as null): cleared in memory and in the file.
  ASSERT_TRUE(call("update_agent_hotkey", {{"newHotkey", nullptr}}));
  EXPECT_EQ(settings().agent_hotkey, std::nullopt);
  EXPECT_EQ(load_settings().agent_hotkey, std::nullopt);
  EXPECT_TRUE(log_.contains("info: Agent hotkey cleared"));
  // Clearing must leave the dictation hotkey alone, even though the refused call above had named
  // the same accelerator.
  EXPECT_EQ(shortcuts_.registrations(), std::vector<std::string>{"Ctrl+Shift+Space"});
  // By now no agent hotkey is set, so this also shows that clearing twice succeeds.
  ASSERT_TRUE(call("update_agent_hotkey", nlohmann::json::object()));
}

TEST_F(HotkeysTest, ArgumentRefusals) {
  EXPECT_EQ(call("update_hotkey", {{"oldHotkey", "Ctrl+Shift+Space"}}).error(),
            "invalid args `newHotkey` for command `update_hotkey`: command update_hotkey missing required key newHotkey");
  EXPECT_EQ(call("update_hotkey", {{"newHotkey", "F2"}}).error(),
            "invalid args `oldHotkey` for command `update_hotkey`: command update_hotkey missing required key oldHotkey");
  // Null and a missing key mean "clear" for this command, but a value of another type is an error
  // and does not count as null.
  EXPECT_EQ(call("update_agent_hotkey", {{"newHotkey", 5}}).error(),
            "invalid args `newHotkey` for command `update_agent_hotkey`: invalid type: integer `5`, expected a string");
  // A refused call changed nothing.
  EXPECT_TRUE(shortcuts_.log().empty());
  EXPECT_FALSE(settings_file_written());
}

}  // namespace
}  // namespace voxalune::app
