#pragma once
// A compositing manager (xcompmgr) on the test's display for as long as the object lives: windows
// are drawn by it, with transparency and window opacity as on a desktop.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "hang_limit.h"

namespace voxalune::test {

class CompositingManager {
 public:
  CompositingManager() {
    pid_ = voxalune::testing::spawn_tied_to_test({"xcompmgr"});
  }
  ~CompositingManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  CompositingManager(const CompositingManager&) = delete;
  CompositingManager& operator=(const CompositingManager&) = delete;

  // Started, and composing the screen (it owns the selection _NET_WM_CM_S0), within a generous
  // limit against hangs.
  bool running() const {
    if (pid_ <= 0) return false;
    const auto limit = std::chrono::steady_clock::now() + voxalune::testing::hang_limit(std::chrono::seconds(30));
    while (!owns_screen()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  static bool owns_screen() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
    XCloseDisplay(display);
    return owned;
  }

  pid_t pid_ = -1;
};

}  // namespace voxalune::test
