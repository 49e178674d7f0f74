/*
 * Works as a request loop on one background thread. The constructor claims the selection on the
 * caller's thread and only then starts the loop; from there on the X connection belongs to that
 * thread until the destructor has joined it. Each request runs from serve through answer to
 * take_property, which stores the text that saved hands to the test under the mutex.
 */
#pragma once
// A minimal desktop clipboard manager on its own X connection and thread: it owns the
// CLIPBOARD_MANAGER selection and, when a program asks it to SAVE_TARGETS before it goes
// away, takes a copy of the CLIPBOARD text (UTF8_STRING), as the freedesktop protocol has it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace voxalune::test {

class ClipboardManager {
 public:
  ClipboardManager() : display_(XOpenDisplay(nullptr)), stop_(eventfd(0, EFD_CLOEXEC)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    save_targets_ = XInternAtom(display_, "SAVE_TARGETS", False);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    property_ = XInternAtom(display_, "VOXALUNE_TEST_SAVED", False);
    XSetSelectionOwner(display_, manager_, window_, CurrentTime);
    // Waits until the server has processed the ownership request, so a program started after the
    // constructor returns already finds a manager.
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardManager() {
    const std::uint64_t one = 1;
    // Makes the eventfd readable, which wakes the poll in serve. The join must come before the two
    // closes because the thread still uses both descriptors.
    if (write(stop_, &one, sizeof one) < 0) std::terminate();
    thread_.join();
    XCloseDisplay(display_);
    close(stop_);
  }
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // The text of the last hand-over, if there was one.
  std::optional<std::string> saved() {
    std::lock_guard lock(mutex_);
    return saved_;
  }

 private:
  void serve() {
    for (;;) {
      // Xlib may already have read events into its own queue, where poll on the socket would not
      // see them, so the queue is emptied before each wait.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_, POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents != 0) return;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    bool saved = false;
    if (request.selection == manager_ && request.target == save_targets_) {
      // The text still lives in the program that owns CLIPBOARD; this asks it to write the text
      // into a property on our window.
      XConvertSelection(display_, clipboard_, utf8_, property_, window_, request.time);
      XEvent notify;
      // Takes only the SelectionNotify and leaves other events queued for serve.
      XIfEvent(
          display_, &notify,
          [](Display*, XEvent* event, XPointer) -> Bool { return event->type == SelectionNotify; }, nullptr);
      if (notify.xselection.property != None) saved = take_property();
    }
    // Every request gets a reply, and only after the copy was attempted, so the requestor can stay
    // alive until then. A property of None tells it that nothing was saved.
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = saved ? request.property : None;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  bool take_property() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so 1 << 20 allows up to 4 MiB. True deletes the property once
    // it has been read to its end.
    if (XGetWindowProperty(display_, window_, property_, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &left, &data) != Success) {
      return false;
    }
    std::lock_guard lock(mutex_);
    saved_ = std::string(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return type == utf8_;
  }

  Display* display_;
  int stop_;
  Window window_ = None;
  Atom manager_ = None, save_targets_ = None, clipboard_ = None, utf8_ = None, property_ = None;
  std::mutex mutex_;
  std::optional<std::string> saved_;
  std::thread thread_;
};

}  // namespace voxalune::test
