/*
 * Turns key grabs on the X root window into handler calls, with one service thread doing the X
 * work after start-up. Registering and unregistering are queued as closures; the caller sleeps
 * until the service thread has run its closure and stored the answer. That thread alternates
 * between X events and queued requests, and sleeps in poll() on the X socket and an eventfd that
 * other threads write to. Grab failures come back through the process-wide X error handler, which
 * leaves the code in a thread-local that the grabbing code reads after a sync.
 */
#include "hotkeys/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hotkeys/accelerator.h"
#include "util/log.h"

namespace voxalune::hotkeys {
namespace {

// Caps Lock and Num Lock must not matter: every registration is grabbed with each combination.
constexpr std::array<unsigned, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifiers compared on a key press; the lock bits are left out. Ctrl+Shift with Num Lock on
// arrives as state 21 (16 + 4 + 1), and masking leaves 5, the registered mask.
constexpr unsigned kRelevantMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kCtrl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kSuper) mask |= Mod4Mask;
  return mask;
}

// X errors are reported through one process-wide handler. Errors on our own connection are
// recorded for the request that caused them; every other display's errors go to the handler
// that was installed before ours (GTK's, in the program).
std::mutex g_handler_mutex;
XErrorHandler g_previous_handler = nullptr;
std::vector<Display*> g_our_displays;
// Per thread, because Xlib runs the error handler on the thread that reads the error, and for our
// requests that is the thread calling XSync().
thread_local int t_last_error = 0;

int on_x_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_handler_mutex);
    for (Display* ours : g_our_displays) {
      if (ours == display) {
        t_last_error = event->error_code;
        return 0;
      }
    }
    // Copied under the lock but called after it is released, so the earlier handler never runs
    // with g_handler_mutex held.
    previous = g_previous_handler;
  }
  return previous ? previous(display, event) : 0;
}

void adopt_display(Display* display) {
  std::lock_guard lock(g_handler_mutex);
  if (g_our_displays.empty()) {
    XErrorHandler before = XSetErrorHandler(on_x_error);
    // Our handler stays installed after the last display is released, so a later first display
    // gets on_x_error back here. Saving it as the previous handler would make on_x_error call
    // itself without end.
    if (before != on_x_error) g_previous_handler = before;
  }
  g_our_displays.push_back(display);
}

void release_display(Display* display) {
  std::lock_guard lock(g_handler_mutex);
  std::erase(g_our_displays, display);
}

}  // namespace

struct X11Shortcuts::Impl {
  struct Registration {
    Accelerator accelerator;
    unsigned keycode = 0;
    // Without the lock bits; those are added from kLockVariants when grabbing and ungrabbing.
    unsigned mask = 0;
    Handler handler;
    // True from the reported press to the release. It swallows auto-repeat presses and lets a
    // release through only after a matching press.
    bool down = false;
  };

  Display* display = nullptr;
  Window root = 0;
  int wake_fd = -1;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> is_paused{false};

  // Requests from other threads run on the service thread; the caller waits for the answer.
  std::mutex queue_mutex;
  std::condition_variable answered;
  std::deque<std::function<void()>> requests;

  // Touched only on the service thread.
  std::vector<Registration> registrations;

  ~Impl() {
    // The thread is joined first, since it uses the display, the registrations and wake_fd that
    // are torn down below. When open() fails early there is no thread to join.
    if (thread.joinable()) {
      stop = true;
      wake();
      thread.join();
    }
    if (display) {
      for (const auto& registration : registrations) ungrab(registration.keycode, registration.mask);
      // Brings in errors from the ungrabs while the display still counts as ours; after
      // release_display() they would go to the previous handler.
      XSync(display, False);
      release_display(display);
      XCloseDisplay(display);
    }
    if (wake_fd >= 0) close(wake_fd);
  }

  void wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd, &one, sizeof one);
  }

  // Runs fn on the service thread and waits until it has run.
  template <typename T>
  T call(std::function<T()> fn) {
    // A handler runs on the service thread, so when it registers or unregisters, waiting here
    // would block the only thread that can answer.
    if (std::this_thread::get_id() == thread.get_id()) return fn();
    std::optional<T> result;
    std::unique_lock lock(queue_mutex);
    requests.push_back([&] {
      // fn runs without the lock, so other threads can queue requests during its X round trips.
      // The result is stored under the lock, so the waiter cannot miss it between its check and
      // going to sleep.
      T value = fn();
      std::lock_guard done(queue_mutex);
      result = std::move(value);
      // Several callers may be waiting on this one condition variable; each wakes and checks its
      // own result.
      answered.notify_all();
    });
    wake();
    answered.wait(lock, [&] { return result.has_value(); });
    return std::move(*result);
  }

  void ungrab(unsigned keycode, unsigned mask) {
    for (unsigned variant : kLockVariants) XUngrabKey(display, keycode, mask | variant, root);
  }

  // Grabs all lock variants or none, and records the registration only when all have succeeded.
  // Runs on the service thread through call().
  std::expected<void, std::string> add(const std::string& text, Handler handler) {
    auto parsed = parse_accelerator(text);
    if (!parsed) return std::unexpected(parsed.error());
    for (const auto& registration : registrations)
      if (registration.accelerator == *parsed)
        return std::unexpected("hotkey " + parsed->canonical() + " is already registered");

    const KeyCode keycode = XKeysymToKeycode(display, parsed->keysym);
    if (keycode == 0) return std::unexpected("the key " + parsed->key_name + " is not on this keyboard");
    const unsigned mask = x_modifiers(parsed->modifiers);

    std::vector<unsigned> grabbed;
    for (unsigned variant : kLockVariants) {
      t_last_error = 0;
      XGrabKey(display, keycode, mask | variant, root, False, GrabModeAsync, GrabModeAsync);
      // XGrabKey() has no reply, so a refusal shows up only once a round trip has brought the
      // error in. Syncing per variant tells which one failed.
      XSync(display, False);
      if (t_last_error != 0) {
        const int error = t_last_error;
        // Gives back the variants already held: if the third is refused, the first two are
        // ungrabbed, so no half-registered hotkey remains.
        for (unsigned done : grabbed) XUngrabKey(display, keycode, mask | done, root);
        XSync(display, False);
        t_last_error = 0;
        if (error == BadAccess)
          return std::unexpected("hotkey " + parsed->canonical() + " is already taken by another application");
        return std::unexpected("the X server refused hotkey " + parsed->canonical() + " (error " +
                               std::to_string(error) + ")");
      }
      grabbed.push_back(variant);
    }
    registrations.push_back(Registration{*parsed, keycode, mask, std::move(handler), false});
    return {};
  }

  // Matches on the parsed accelerator, not on the text it was registered with.
  std::expected<void, std::string> remove(const std::string& text) {
    auto parsed = parse_accelerator(text);
    if (!parsed) return std::unexpected(parsed.error());
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
      if (it->accelerator == *parsed) {
        ungrab(it->keycode, it->mask);
        XSync(display, False);
        t_last_error = 0;
        registrations.erase(it);
        return {};
      }
    }
    return std::unexpected("hotkey " + parsed->canonical() + " is not registered");
  }

  void on_event(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    const XKeyEvent& key = event.xkey;
    // Handlers are called after the scan, so one that registers or unregisters is harmless.
    std::vector<std::pair<Handler, app::ShortcutState>> calls;
    for (auto& registration : registrations) {
      if (registration.keycode != key.keycode) continue;
      if (event.type == KeyPress) {
        // The modifiers must match exactly: Ctrl+Shift+K does not fire a Ctrl+K registration.
        if (registration.down || (key.state & kRelevantMask) != registration.mask) continue;
        registration.down = true;
        // The handler is copied, because a call that adds or erases a registration can move or
        // destroy the one it came from.
        calls.emplace_back(registration.handler, app::ShortcutState::Pressed);
      } else if (registration.down) {
        // The release counts whatever modifiers are still held.
        registration.down = false;
        calls.emplace_back(registration.handler, app::ShortcutState::Released);
      }
    }
    // Checked after the scan, so the down flags keep following the keyboard while nothing is
    // delivered.
    if (is_paused) return;
    for (auto& [handler, state] : calls) handler(state);
  }

  void run() {
    const int x_fd = ConnectionNumber(display);
    while (!stop) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        on_event(event);
      }
      std::deque<std::function<void()>> pending;
      {
        std::lock_guard lock(queue_mutex);
        // Taken out in one swap and run unlocked: each request locks queue_mutex itself to store
        // its result and would deadlock otherwise.
        pending.swap(requests);
      }
      for (auto& request : pending) request();
      XFlush(display);
      // A sync inside a request can move events from the socket into Xlib's own queue, where
      // poll() would not see them, so the queue is checked again before sleeping.
      if (!pending.empty() || XPending(display) > 0) continue;

      pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      // After a signal both revents are still zero, and the loop simply goes round again.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        // Reading resets the counter, so several wake-ups collapse into one pass. A wake-up
        // written before poll() is not lost, because the counter stays readable until then.
        std::uint64_t count;
        [[maybe_unused]] auto got = read(wake_fd, &count, sizeof count);
      }
    }
  }
};

std::expected<std::unique_ptr<X11Shortcuts>, std::string> X11Shortcuts::open(const char* display_name) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(display_name);
  if (!impl->display) return std::unexpected("cannot open the X display");
  adopt_display(impl->display);
  impl->root = DefaultRootWindow(impl->display);
  Bool supported = False;
  // Asks that a held key send repeated presses without releases in between; otherwise each repeat
  // would look like a new release and press.
  XkbSetDetectableAutoRepeat(impl->display, True, &supported);
  impl->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return std::unexpected("cannot create the service's wake-up descriptor");
  Impl* raw = impl.get();
  // Started last, because run() uses the display and wake_fd at once. The raw pointer stays valid
  // when the unique_ptr is moved, as the Impl itself does not move.
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<X11Shortcuts>(new X11Shortcuts(std::move(impl)));
}

X11Shortcuts::X11Shortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Shortcuts::~X11Shortcuts() = default;

std::expected<void, std::string> X11Shortcuts::register_shortcut(const std::string& accelerator, Handler handler) {
  // Capturing by reference is sound because call() returns only after the closure has run.
  return impl_->call<std::expected<void, std::string>>(
      [&] { return impl_->add(accelerator, std::move(handler)); });
}

std::expected<void, std::string> X11Shortcuts::unregister_shortcut(const std::string& accelerator) {
  return impl_->call<std::expected<void, std::string>>([&] { return impl_->remove(accelerator); });
}

// Sets only an atomic flag, so it needs no trip through the queue. The grabs stay in place, so
// paused hotkeys still do not reach other applications.
void X11Shortcuts::set_paused(bool paused) {
  impl_->is_paused = paused;
  log::get("voxalune_lib::hotkeys")->info(paused ? "Global hotkeys paused" : "Global hotkeys resumed");
}

bool X11Shortcuts::paused() const { return impl_->is_paused; }

}  // namespace voxalune::hotkeys
