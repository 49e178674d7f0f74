/*
 * Runs work that may block on a worker thread while the calling thread keeps handling GDK events,
 * so clipboard requests to this process are still answered. An eventfd written by the worker ends
 * the wait.
 */
#include "inject/x_display.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace voxalune::inject::detail {
namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

void handle_queued_events(GdkDisplay* display) {
  while (GdkEvent* event = gdk_display_get_event(display)) {
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace

std::string display_open_error(std::string_view purpose) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    return "Could not open the X display for " + std::string(purpose) + ": DISPLAY is not set";
  }
  return "Could not open the X display \"" + std::string(name) + "\" for " + std::string(purpose);
}

void run_serving_x_events(const std::function<void()>& work) {
  GdkDisplay* display = gdk_display_get_default();
  FdCloser done{-1};
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) done.fd = eventfd(0, EFD_CLOEXEC);
  if (done.fd < 0) {
    // Without an X11 display or an eventfd there is nothing to serve or wait on, so the work runs
    // right here.
    work();
    return;
  }
  std::thread worker;
  try {
    worker = std::thread([&] {
      work();
      std::uint64_t one = 1;
      // Retried after a signal, since a lost write would leave the loop below waiting forever.
      while (write(done.fd, &one, sizeof one) < 0 && errno == EINTR) {
      }
    });
  } catch (const std::system_error&) {
    // The thread never started, so the work has not run yet and runs once here.
    work();
    return;
  }

  const int x_fd = ConnectionNumber(gdk_x11_display_get_xdisplay(display));
  for (;;) {
    // Drained before each poll(), because events already queued in the process do not make the
    // socket readable.
    handle_queued_events(display);
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {done.fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
  }
  // Also keeps done.fd and the captured references alive until the worker has finished with them.
  worker.join();
  // Everything the worker sent has reached the server; take in what it caused for us.
  gdk_display_sync(display);
  handle_queued_events(display);
}

}  // namespace voxalune::inject::detail
