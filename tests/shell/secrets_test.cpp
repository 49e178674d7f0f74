// The page's credentials in the desktop's secret store (gnome-keyring in the test's own D-Bus
// session): a round trip, the keys and windows allowed, and a missing or locked store failing
// visibly while the event loop keeps serving the pages.
#include <cstdlib>

#include "shell/program_fixture.h"

namespace voxalune::shell::testing {
namespace {

int sh(const std::string& command) { return std::system(command.c_str()); }

void start_unlocked_keyring() {
  ASSERT_EQ(sh("printf '%s' test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null"), 0);
}

void lock_keyring() {
  ASSERT_EQ(sh("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
               "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" "
               ">/dev/null"),
            0);
}

class UnlockedKeyringTest : public ProgramTest {
  void prepare() override { start_unlocked_keyring(); }
};

TEST_F(UnlockedKeyringTest, CredentialsRoundTrip) {
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|set", {{"key", "vl:token"}, {"value", "tok-ü-123"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|set", {{"key", "vl:agent:key"}, {"value", "sk-test"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}}), json("tok-ü-123"));
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:agent:key"}}), json("sk-test"));
  // Another client of the store sees the same entry.
  EXPECT_EQ(sh("test \"$(secret-tool lookup key vl:token)\" = 'tok-ü-123'"), 0);
  // Setting again replaces.
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|set", {{"key", "vl:token"}, {"value", "second"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}}), json("second"));

  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|delete", {{"key", "vl:token"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|delete", {{"key", "vl:token"}}), json()) << "nothing to delete";
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:agent:key"}}), json("sk-test"));

  // Only the two credentials, and only for the main window.
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:user_id"}}),
            std::unexpected(std::string("no secret named \"vl:user_id\" may be kept")));
  EXPECT_EQ(invoke(shell(), "overlay", "plugin:secrets|get", {{"key", "vl:token"}}),
            std::unexpected(std::string("plugin:secrets|get not allowed on window \"overlay\"")));
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|set", {{"key", "vl:token"}}),
            std::unexpected(std::string("invalid args `value` for command `plugin:secrets|set`: "
                                        "command plugin:secrets|set missing required key value")));
}

// No keyring at all: the session starts the daemon on demand, and it has no default keyring.
class MissingKeyringTest : public ProgramTest {};

TEST_F(MissingKeyringTest, FailsVisibly) {
  auto got = invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}});
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().empty());
  auto set = invoke(shell(), "main", "plugin:secrets|set", {{"key", "vl:token"}, {"value", "x"}});
  ASSERT_FALSE(set);
  EXPECT_FALSE(set.error().empty());
}

// A locked keyring and no way to ask the user (the prompter cannot reach a display).
class LockedKeyringTest : public ProgramTest {
  void prepare() override {
    ASSERT_EQ(sh("dbus-update-activation-environment DISPLAY="), 0);
    start_unlocked_keyring();
    ASSERT_EQ(sh("printf '%s' kept | secret-tool store --label=t key vl:token"), 0);
    lock_keyring();
  }
};

TEST_F(LockedKeyringTest, FailsVisiblyInsteadOfReadingNothing) {
  // A locked store must not look like an empty one.
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}}),
            std::unexpected(std::string("The secret store is locked")));
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|set", {{"key", "vl:token"}, {"value", "x"}}),
            std::unexpected(std::string("The secret store is locked")));
}

// A locked keyring whose unlock prompt appears on the display and is never answered.
class UnansweredPromptTest : public ProgramTest {
  void prepare() override {
    ASSERT_EQ(sh("dbus-update-activation-environment DISPLAY XAUTHORITY"), 0);
    start_unlocked_keyring();
    lock_keyring();
  }
};

TEST_F(UnansweredPromptTest, EndsAtTheTimeLimitWhileThePagesAreServed) {
  // Start the lookup, then use the page while it waits for the prompt.
  ASSERT_TRUE(run_js(shell(), "main",
                     "window.__secret = window.__VOXALUNE_IPC__.invoke('plugin:secrets|get', {key: 'vl:token'})"
                     "  .then(v => ({value: v}), e => ({error: String(e)})); return null;"));
  EXPECT_EQ(invoke(shell(), "main", "test_echo", {{"during", "prompt"}}),
            (json{{"window", "main"}, {"args", {{"during", "prompt"}}}}));
  auto outcome = run_js(shell(), "main", "return await window.__secret;", 30s);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, (json{{"error", "The secret store did not answer within 3 seconds"}}));
}

}  // namespace
}  // namespace voxalune::shell::testing
