#pragma once
// One window of the shell: a GtkWindow with a WebKit view showing one of our pages, its own
// user-content manager with the "voxalune" message handler, and the page's event listeners.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "lib/platform/shell_setup.h"
#include "shell/gobject.h"

namespace voxalune::shell {

class Application;

class WebWindow {
 public:
  WebWindow(Application& app, const app::WindowOptions& options, WebKitWebContext* context);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  bool loaded() const { return loaded_; }
  // On screen for the user: mapped, and not still waiting unseen for its page's first frame.
  bool visible() const { return window_ && gtk_widget_get_visible(window_) && !unseen_; }
  // Where the window was asked to be, in logical pixels (none: not asked).
  std::optional<app::LogicalPosition> requested_position() const { return position_; }

  void show();
  void hide();
  void focus();
  // From now on a close request is refused and the handler runs instead.
  void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }
  // A close request, as from the window's close button (delivered from the event loop).
  void request_close();

  // Event listeners registered by the page (plugin:event|listen).
  void listen(const std::string& event, std::uint64_t handler, std::uint64_t event_id);
  void unlisten(const std::string& event, std::uint64_t event_id);
  // How many subscriptions the page holds for the event.
  std::size_t listener_count(std::string_view event) const {
    auto it = listeners_.find(event);
    return it == listeners_.end() ? 0 : it->second.size();
  }
  // Calls every handler of the page registered for the event.
  void dispatch(std::string_view event, const nlohmann::ordered_json& payload);
  void run_callback(std::uint64_t handler, const nlohmann::ordered_json& arg);

  // For tests: runs the body of an async JavaScript function in the page; the result as JSON,
  // or the exception's text.
  void call_async(const std::string& body, std::function<void(std::expected<nlohmann::ordered_json, std::string>)> done);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_page_drawn(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_first_frame_tick(GtkWidget*, GdkFrameClock*, gpointer self);
  static gboolean on_first_show_limit(gpointer self);
  // The first show of a window that starts visible waits for its page's first content.
  void show_when_drawn();
  void end_first_show_wait();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  struct Listener {
    std::uint64_t event_id;
    std::uint64_t handler;
  };

  Application& app_;
  std::string label_;
  std::string page_;
  GtkWidget* window_ = nullptr;  // owned by GTK's list of toplevels until destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  GObjectPtr<WebKitUserContentManager> content_;
  std::optional<app::LogicalPosition> position_;
  std::function<void()> close_handler_;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
  bool loaded_ = false;
  bool first_show_pending_ = false;
  bool unseen_ = false;  // mapped fully transparent until the page's first frame
  guint first_frame_tick_ = 0;
  guint first_show_timer_ = 0;
  GObjectPtr<GCancellable> first_show_cancel_;
};

}  // namespace voxalune::shell
