// voxalune-cli inject --mode Type|Clipboard|CopyOnly: delivers standard input, unchanged, into
// the focused window.
//
// The delivery runs in a child process. For the clipboard modes the text must outlive this
// command, the way a paste from a closed program does: unless a clipboard manager took it
// over, the child stays behind in the background and serves the clipboard until another
// application takes it or the display goes away (as xclip does). The command itself returns
// as soon as the delivery is done, with its result.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "cli/cli.h"
#include "inject/text_injector.h"
#include "state/state.h"

namespace voxalune::cli {
namespace {

using state::InjectionMode;

// GDK wraps another client's window as a foreign one.
bool owns_clipboard(GdkDisplay* display) {
  GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  return owner != nullptr && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

void quit_when_clipboard_lost(GtkClipboard* clipboard, GdkEvent*, gpointer loop) {
  if (!owns_clipboard(gtk_clipboard_get_display(clipboard))) g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

void detach_standard_streams() {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
  close(null);
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The child: delivers, reports on `report` ("0" or "1", then "s" if it stays to serve the
// clipboard, else "-", then the error text), and serves the clipboard if it still holds the text.
int deliver(const std::string& text, InjectionMode mode, int report) {
  setsid();
  XInitThreads();  // xdo sends keys from a worker thread of its own
  gdk_set_allowed_backends("x11");
  gtk_init_check(nullptr, nullptr);  // without a display, the delivery reports why
  const auto result = inject::TextInjector::inject(text, mode);

  GdkDisplay* display = gdk_display_get_default();
  const bool serve = mode != InjectionMode::Type && display != nullptr && owns_clipboard(display) &&
                     !gdk_display_supports_clipboard_persistence(display);
  detach_standard_streams();
  write_all(report, std::string(result ? "0" : "1") + (serve ? "s" : "-") + (result ? "" : result.error()));
  close(report);
  if (!serve) return 0;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD), "owner-change",
                   G_CALLBACK(quit_when_clipboard_lost), loop);
  if (owns_clipboard(display)) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

int inject_command(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--mode") return kUsage;
  const auto mode = state::injection_mode_from(args[1]);
  if (!mode) return kUsage;
  const std::string text = read_stdin();

  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    std::cerr << "inject: cannot create a pipe\n";
    return 1;
  }
  std::cout.flush();
  const pid_t child = fork();
  if (child < 0) {
    std::cerr << "inject: cannot start the delivery process\n";
    return 1;
  }
  if (child == 0) {
    close(channel[0]);
    _exit(deliver(text, *mode, channel[1]));
  }
  close(channel[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  if (report.size() < 2) {
    waitpid(child, nullptr, 0);
    std::cerr << "inject: the delivery process ended without a result\n";
    return 1;
  }
  // A child that stays to serve the clipboard is left running; one that is done is reaped.
  if (report[1] != 's') waitpid(child, nullptr, 0);
  if (report[0] != '0') {
    std::cerr << report.substr(2) << "\n";
    return 1;
  }
  return 0;
}

static Registrar registrar("inject", kInjectUsage, inject_command);

}  // namespace
}  // namespace voxalune::cli
