#pragma once
// Desktop helpers for the delivery tests: GTK on the test's own Xvfb display, a focused text
// entry to deliver into, other programs run while our main loop keeps going (so that they can
// read a clipboard we own), and the keyboard state.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/hang_limit.h"

namespace voxalune::test {

// Once per process, before any other X call: xdo talks to the server from a worker thread.
inline bool init_gtk() {
  static const bool ready = [] {
    XInitThreads();
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

// Runs the main loop until done() holds or the time is up (a limit against hangs, scaled for
// a busy machine); returns done().
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + voxalune::testing::hang_limit(limit);
  // Wakes the loop now and then so that done() is looked at even when nothing happens.
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

struct ProcessResult {
  bool finished = false;  // false: killed at the time limit
  int status = -1;        // exit status
  std::string out;
  std::string err;
};

// Runs a program with the given standard input while the main loop keeps running.
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      args.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  ProcessResult result;
  if (process == nullptr) {
    result.err = error->message;
    g_error_free(error);
    return result;
  }
  struct Pending {
    bool done = false;
    GBytes* out = nullptr;
    GBytes* err = nullptr;
  } pending;
  GBytes* stdin_bytes = g_bytes_new(input.data(), input.size());
  g_subprocess_communicate_async(
      process, stdin_bytes, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        g_subprocess_communicate_finish(G_SUBPROCESS(source), res, &p->out, &p->err, nullptr);
        p->done = true;
      },
      &pending);
  g_bytes_unref(stdin_bytes);
  if (!run_until([&] { return pending.done; }, limit)) {
    g_subprocess_force_exit(process);
    run_until([&] { return pending.done; });
  } else {
    g_subprocess_wait(process, nullptr, nullptr);
    result.finished = g_subprocess_get_if_exited(process) != FALSE;
    if (result.finished) result.status = g_subprocess_get_exit_status(process);
  }
  auto text = [](GBytes* bytes) {
    if (bytes == nullptr) return std::string();
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string copy(data == nullptr ? "" : data, size);
    g_bytes_unref(bytes);
    return copy;
  };
  result.out = text(pending.out);
  result.err = text(pending.err);
  g_object_unref(process);
  return result;
}

// What another application gets when it pastes the CLIPBOARD selection now.
inline ProcessResult read_clipboard_with_xclip() {
  return run_process({"xclip", "-o", "-selection", "clipboard"}, {}, std::chrono::seconds(10));
}

inline void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_process(argv);
}

// Whether the key that carries the keysym is down on the server right now.
inline bool key_is_down(KeySym keysym) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const KeyCode code = XKeysymToKeycode(display, keysym);
  char keys[32] = {};
  XQueryKeymap(display, keys);
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

// The keysyms of every keycode, as the server has them now.
inline std::vector<KeySym> keyboard_mapping() {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int low = 0;
  int high = 0;
  XDisplayKeycodes(display, &low, &high);
  int per_keycode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per_keycode);
  std::vector<KeySym> copy(map, map + static_cast<std::ptrdiff_t>(high - low + 1) * per_keycode);
  XFree(map);
  return copy;
}

// How many keycodes have no keysym at all.
inline int spare_keycodes() {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int low = 0;
  int high = 0;
  XDisplayKeycodes(display, &low, &high);
  const auto map = keyboard_mapping();
  const std::size_t per_keycode = map.size() / static_cast<std::size_t>(high - low + 1);
  int spare = 0;
  for (std::size_t at = 0; at < map.size(); at += per_keycode) {
    bool empty = true;
    for (std::size_t i = 0; i < per_keycode; ++i) empty = empty && map[at + i] == NoSymbol;
    spare += empty ? 1 : 0;
  }
  return spare;
}

// A toplevel window with one text entry, mapped and holding the keyboard focus. No window
// manager runs on the test display, so the window focuses itself.
class EntryWindow {
 public:
  EntryWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 60);
    entry_ = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window_), entry_);
    g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<EntryWindow*>(self)->mapped_ = true;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(entry_, "paste-clipboard", G_CALLBACK(+[](GtkEntry*, gpointer self) {
                       ++static_cast<EntryWindow*>(self)->pastes_;
                     }),
                     this);
    gtk_widget_show_all(window_);
    run_until([&] { return mapped_; });
    gtk_widget_grab_focus(entry_);
    gdk_window_focus(gtk_widget_get_window(window_), GDK_CURRENT_TIME);
    focused_ = run_until([&] { return gtk_window_is_active(GTK_WINDOW(window_)) && gtk_widget_has_focus(entry_); });
  }
  ~EntryWindow() { gtk_widget_destroy(window_); }
  EntryWindow(const EntryWindow&) = delete;
  EntryWindow& operator=(const EntryWindow&) = delete;

  bool focused() const { return focused_; }
  std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }
  void set_text(const std::string& text) { gtk_entry_set_text(GTK_ENTRY(entry_), text.c_str()); }
  void select_all() { gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1); }
  // How many times the entry was asked to paste (Ctrl+V).
  int pastes() const { return pastes_; }
  // Lets keys still on their way reach the entry; true once it shows the expected text.
  bool shows(const std::string& expected) {
    return run_until([&] { return text() == expected; }, std::chrono::seconds(2));
  }

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
  bool mapped_ = false;
  bool focused_ = false;
  int pastes_ = 0;
};

}  // namespace voxalune::test
