// The first look at the main window on a desktop with a compositing manager: the screen where
// the window is placed (its centre, over a blue backdrop) shows the backdrop until the page
// itself is there, in its dark colours; never the window empty.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/program_fixture.h"
#include "support/log_capture.h"
// Last: the X11 headers define names (None, Status) that the others use.
#include "support/compositor.h"
#include <X11/Xutil.h>

namespace voxalune::shell::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  bool dark() const { return r + g + b < 120; }
};
constexpr Rgb kBackdrop{40, 120, 200};

class FirstFrameTest : public ProgramTest {
 protected:
  void prepare() override {
    compositor_ = std::make_unique<test::CompositingManager>();
    ASSERT_TRUE(compositor_->running()) << "xcompmgr did not take over the screen";
    // Sampled on a connection of its own from before the program starts until the page is there.
    watcher_ = std::thread([this] { watch(); });
  }

  void TearDown() override {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    ProgramTest::TearDown();
    compositor_.reset();
  }

  // The colours the screen's centre showed, each change once, in order, from the backdrop on.
  void watch() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const Window root = DefaultRootWindow(display);
    const int x = DisplayWidth(display, 0) / 2, y = DisplayHeight(display, 0) / 2;
    const Window backdrop = XCreateSimpleWindow(display, root, x - 300, y - 300, 600, 600, 0, 0, 0x2878c8);
    XMapWindow(display, backdrop);
    XFlush(display);
    const auto limit = Clock::now() + voxalune::testing::hang_limit(std::chrono::seconds(60));
    while (!stop_ && Clock::now() < limit) {
      if (XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const Rgb colour{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
        std::lock_guard lock(mutex_);
        if (colours_.empty() && !(colour == kBackdrop)) continue;  // the backdrop is not on screen yet
        if (colours_.empty() || !(colours_.back() == colour)) {
          colours_.push_back(colour);
          times_.push_back(Clock::now());
        }
        if (colour.dark()) break;
      }
      // Every frame stays on screen for far longer than this (and the X server has the
      // program's drawing to do as well).
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    XCloseDisplay(display);
    seen_page_ = true;
  }

  // The shell's records: whether the program gave up waiting for the page and showed it anyway.
  voxalune::testing::LogCapture shell_log_{"voxalune_lib::shell"};
  std::unique_ptr<test::CompositingManager> compositor_;
  std::thread watcher_;
  std::atomic<bool> stop_ = false, seen_page_ = false;
  std::mutex mutex_;
  std::vector<Rgb> colours_;
  std::vector<Clock::time_point> times_;
};

TEST_F(FirstFrameTest, TheWindowIsFirstSeenWithItsPagePainted) {
  // The sample point lies on the main window.
  int wx = 0, wy = 0, width = 0, height = 0;
  gtk_window_get_position(shell().window("main")->gtk_window(), &wx, &wy);
  gtk_window_get_size(shell().window("main")->gtk_window(), &width, &height);
  EXPECT_TRUE(wx < 960 && 960 < wx + width && wy < 540 && 540 < wy + height)
      << "the main window is at " << wx << "," << wy << " " << width << "x" << height;

  ASSERT_TRUE(pump_until([&] { return seen_page_.load(); }, 30s));
  std::lock_guard lock(mutex_);
  ASSERT_FALSE(colours_.empty()) << "the backdrop never reached the screen";
  EXPECT_TRUE(colours_.back().dark()) << "the page never appeared";
  // The window was shown by its page's first frame, not by the program's limit against a page
  // that never paints (which the desktop tests stretch far beyond what a busy machine needs).
  EXPECT_FALSE(shell_log_.mentions("its page has not drawn within"))
      << "the program showed the window without waiting for its page (" << colours_.size() << " colours on screen)";
  // Between the backdrop and the page: nothing.
  for (std::size_t i = 1; i + 1 < colours_.size(); ++i)
    ADD_FAILURE() << "shown before its page: rgb(" << colours_[i].r << ", " << colours_[i].g << ", " << colours_[i].b
                  << ") for " << std::chrono::duration_cast<std::chrono::milliseconds>(times_[i + 1] - times_[i]).count()
                  << " ms";
}

}  // namespace
}  // namespace voxalune::shell::testing
