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
  // Waits until at least n reports arrived (or a generous limit passed), then lets stray
  // repeats arrive before the caller looks.
  std::vector<ShortcutState> after(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return states_.size() >= n; });
    lock.unlock();
    std::this_thread::sleep_for(300ms);
    lock.lock();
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
  std::unique_ptr<X11Shortcuts> service;
};

const std::vector<ShortcutState> kOnePress{ShortcutState::Pressed, ShortcutState::Released};

TEST_F(X11ShortcutsTest, HoldGivesOnePressAndOneRelease) {
  Recorder recorder;
  ASSERT_TRUE(service->register_shortcut("Ctrl+Shift+Space", recorder.handler()));
  xdotool("keydown ctrl+shift+space");
  std::this_thread::sleep_for(1500ms);  // long enough for the server's auto-repeat to start
  xdotool("keyup space");
  xdotool("keyup ctrl+shift");
  EXPECT_EQ(recorder.after(2), kOnePress);
}

TEST_F(X11ShortcutsTest, ReleaseCountsWhenModifiersWentUpFirst) {
  Recorder recorder;
  ASSERT_TRUE(service->register_shortcut("ctrl + shift + space", recorder.handler()));
  xdotool("keydown ctrl+shift+space");
  xdotool("keyup ctrl+shift");
  xdotool("keyup space");
  EXPECT_EQ(recorder.after(2), kOnePress);
}

TEST_F(X11ShortcutsTest, LocksDoNotMatterButExtraModifiersDo) {
  Recorder recorder;
  ASSERT_TRUE(service->register_shortcut("Ctrl+Shift+Space", recorder.handler()));
  xdotool("keydown alt+ctrl+shift+space");
  xdotool("keyup space");
  xdotool("keyup alt+ctrl+shift");
  xdotool("key Caps_Lock");
  xdotool("key Num_Lock");
  xdotool("key ctrl+shift+space");
  EXPECT_EQ(recorder.after(2), kOnePress);
}

TEST_F(X11ShortcutsTest, KeyWithoutModifiers) {
  Recorder recorder;
  ASSERT_TRUE(service->register_shortcut("F8", recorder.handler()));
  xdotool("key ctrl+F8");
  xdotool("key F8");
  EXPECT_EQ(recorder.after(2), kOnePress);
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
  service->set_paused(false);
  xdotool("key ctrl+alt+j");

  EXPECT_EQ(second.after(2), kOnePress);
  EXPECT_TRUE(first.after(0).empty());
}

}  // namespace
}  // namespace voxalune::hotkeys
