// The X11 service against a real X server (each case has its own Xvfb), driven with xdotool.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "hotkeys/x11_shortcuts.h"

namespace voxalune::hotkeys {
namespace {

using app::ShortcutState;
using namespace std::chrono_literals;

class Recorder {
 public:
  app::GlobalShortcuts::Handler handler() {
    return [this](ShortcutState state) {
      std::lock_guard lock(mutex_);
      states_.push_back(state);
      changed_.notify_all();
    };
  }
  // Waits until at least n reports arrived (or a generous limit passed).
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return states_.size() >= n; });
  }
  std::vector<ShortcutState> states() {
    std::lock_guard lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ShortcutState> states_;
};

void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

class X11ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XInitThreads();
    auto opened = X11Shortcuts::open();
    ASSERT_TRUE(opened) << opened.error();
    service = std::move(*opened);
  }
  // Returns once the service has handled every event the server had sent it: a grab waits for
  // the server's answer (which comes after the events before it), and a second request only runs
  // once the service loop has drained those events.
  void settle() {
    ASSERT_TRUE(service->register_shortcut("Ctrl+Alt+Shift+F12", [](ShortcutState) {}));
    ASSERT_TRUE(service->unregister_shortcut("Ctrl+Alt+Shift+F12"));
  }
  // What the recorder holds once it has at least n reports and every stray event was handled.
  std::vector<ShortcutState> after(Recorder& recorder, std::size_t n) {
    recorder.wait_for(n);
    settle();
    return recorder.states();
  }

  std::unique_ptr<X11Shortcuts> service;
};

const std::vector<ShortcutState> kOnePress{ShortcutState::Pressed, ShortcutState::Released};

TEST_F(X11ShortcutsTest, OneHoldIsOnePressAndOneRelease) {
  struct Case {
    const char* what;
    const char* accelerator;
    std::vector<std::string> keys;
  };
  for (const Case& c : {
           Case{"held long enough for the server's auto-repeat", "Ctrl+Shift+Space",
                {"keydown ctrl+shift+space sleep 1.5 keyup space", "keyup ctrl+shift"}},
           Case{"modifiers released first", "ctrl + shift + space",
                {"keydown ctrl+shift+space", "keyup ctrl+shift", "keyup space"}},
           Case{"a key without modifiers", "F8", {"key ctrl+F8", "key F8"}},
           Case{"locks do not matter but extra modifiers do", "Ctrl+Shift+Space",
                {"keydown alt+ctrl+shift+space", "keyup space", "keyup alt+ctrl+shift", "key Caps_Lock", "key Num_Lock",
                 "key ctrl+shift+space"}},
       }) {
    Recorder recorder;
    ASSERT_TRUE(service->register_shortcut(c.accelerator, recorder.handler())) << c.what;
    for (const auto& keys : c.keys) xdotool(keys);
    EXPECT_EQ(after(recorder, 2), kOnePress) << c.what;
    ASSERT_TRUE(service->unregister_shortcut(c.accelerator)) << c.what;
  }
}

TEST_F(X11ShortcutsTest, TakenCombinationsAreRefused) {
  Recorder recorder;
  ASSERT_TRUE(service->register_shortcut("Ctrl+Shift+Space", recorder.handler()));

  auto again = service->register_shortcut("shift+ctrl+space", recorder.handler());
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("already registered"), std::string::npos) << again.error();

  // Another client (a second connection) cannot take what this one holds.
  auto other = X11Shortcuts::open();
  ASSERT_TRUE(other);
  auto taken = (*other)->register_shortcut("Ctrl+Shift+Space", recorder.handler());
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().find("another application"), std::string::npos) << taken.error();
  // ... and its refusal rolled back every partial grab: once freed, it can be taken.
  ASSERT_TRUE(service->unregister_shortcut("Ctrl+Shift+Space"));
  EXPECT_TRUE((*other)->register_shortcut("Ctrl+Shift+Space", recorder.handler()));

  EXPECT_FALSE(service->register_shortcut("Ctrl+", recorder.handler()));
}

TEST_F(X11ShortcutsTest, UnregisterAndPauseSilenceTheHandler) {
  Recorder first, second;
  ASSERT_TRUE(service->register_shortcut("Ctrl+Alt+K", first.handler()));
  ASSERT_TRUE(service->register_shortcut("Ctrl+Alt+J", second.handler()));
  ASSERT_TRUE(service->unregister_shortcut("ctrl+alt+k"));
  EXPECT_FALSE(service->unregister_shortcut("Ctrl+Alt+K"));
  xdotool("key ctrl+alt+k");

  service->set_paused(true);
  EXPECT_TRUE(service->paused());
  xdotool("key ctrl+alt+j");
  settle();
  service->set_paused(false);
  xdotool("key ctrl+alt+j");

  EXPECT_EQ(after(second, 2), kOnePress);
  EXPECT_TRUE(first.states().empty());
}

TEST_F(X11ShortcutsTest, PauseTakesWholeHolds) {
  Recorder recorder;
  ASSERT_TRUE(service->register_shortcut("Ctrl+Alt+J", recorder.handler()));
  // Held when the pause begins: the release still comes, so the hold has an end.
  xdotool("keydown ctrl+alt+j");
  ASSERT_EQ(after(recorder, 1), std::vector<ShortcutState>{ShortcutState::Pressed});
  service->set_paused(true);
  xdotool("keyup j");
  xdotool("keyup ctrl+alt");
  EXPECT_EQ(after(recorder, 2), kOnePress);
  // Pressed while paused: neither the press nor its release, even when the pause ends between them.
  xdotool("keydown ctrl+alt+j");
  settle();
  service->set_paused(false);
  xdotool("keyup j");
  xdotool("keyup ctrl+alt");
  xdotool("key ctrl+alt+j");
  EXPECT_EQ(after(recorder, 4), (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released,
                                                           ShortcutState::Pressed, ShortcutState::Released}));
}

}  // namespace
}  // namespace voxalune::hotkeys
