#include "shell/web_window.h"

#include <cmath>
#include <cstdlib>

#include "shell/application.h"
#include "shell/ipc_script.h"
#include "util/log.h"

namespace voxalune::shell {

namespace {

auto logger() { return log::get("voxalune_lib::shell"); }

// A window that starts visible is shown once its page has put its first content on screen, so
// the user never sees it empty; if the page takes longer than this, it is shown all the same.
// Waiting unseen for the first frame (see show_when_drawn) costs the user nothing, as the
// window would show nothing before it: that wait only guards against a page that never paints.
constexpr guint kFirstShowLimitMs = 1500;
constexpr guint kFirstFrameLimitMs = 5000;

// The limit for this first show. VOXALUNE_FIRST_SHOW_LIMIT_SCALE (a number from 1 to 1000)
// lengthens both, read once: the desktop tests set it, so that on a machine loaded many times
// over a page that does paint is still waited for, and only one that never paints is shown
// without it.
guint first_show_limit_ms(bool unseen) {
  static const double scale = [] {
    const char* text = std::getenv("VOXALUNE_FIRST_SHOW_LIMIT_SCALE");
    char* end = nullptr;
    const double value = text ? std::strtod(text, &end) : 0.0;
    return text && end != text && *end == '\0' && value >= 1.0 && value <= 1000.0 ? value : 1.0;
  }();
  return guint(std::lround((unseen ? kFirstFrameLimitMs : kFirstShowLimitMs) * scale));
}

// Resolves once the page's root element (the body's first element) has content of its own; with
// `frames`, once two frames have been rendered after that (the page paints only when mapped).
constexpr const char* kPageDrawnScript = R"js(
await new Promise((resolve) => {
  const drawn = () => document.body?.firstElementChild?.childElementCount > 0;
  if (drawn()) return resolve(true);
  const observer = new MutationObserver(() => {
    if (drawn()) {
      observer.disconnect();
      resolve(true);
    }
  });
  observer.observe(document.documentElement, { childList: true, subtree: true });
});
if (frames) await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return true;
)js";

// A reply to the page, kept until it is sent: WebKit's reply handle and the page's script context.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}
  ~PageReply() { webkit_script_message_reply_unref(reply_); }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // Main thread only.
  void send(const std::expected<nlohmann::ordered_json, std::string>& result) {
    if (sent_) return;
    sent_ = true;
    if (!result) {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
      return;
    }
    std::string text = to_json_text(*result);
    auto value = adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  bool sent_ = false;
};

}  // namespace

WebWindow::WebWindow(Application& app, const app::WindowOptions& options, WebKitWebContext* context)
    : app_(app), label_(options.label), page_(options.page), position_(options.position) {
  // The window, with the options in the order they are given.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window_), options.always_on_top);
  gtk_window_set_keep_below(GTK_WINDOW(window_), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), options.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), options.skip_taskbar);
  int width = int(std::lround(options.inner_size.width));
  int height = int(std::lround(options.inner_size.height));
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  if (options.position) {
    gtk_window_move(GTK_WINDOW(window_), int(std::lround(options.position->x)), int(std::lround(options.position->y)));
  } else if (options.center) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable);
  if (!options.focusable) {
    // Showing it must never take the keyboard focus from the application being dictated into.
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  }

  // The page's own content manager: a message can then only come from this window's view.
  content_ = adopt(webkit_user_content_manager_new());
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(&WebWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kMessageHandler, nullptr);
  for (const std::string& script_text : {std::string(ipc_script()), page_config_script(app_.page_config())}) {
    WebKitUserScript* script =
        webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);
  }

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (options.transparent) {
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // A window that cannot be resized keeps exactly its size.
  if (!options.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebWindow::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&WebWindow::on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebWindow::on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&WebWindow::on_destroy), this);

  // The page loads while the window is still hidden.
  webkit_web_view_load_uri(view_, page_url(page_).c_str());
  if (options.visible) show_when_drawn();
}

WebWindow::~WebWindow() {
  end_first_show_wait();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

void WebWindow::show() {
  end_first_show_wait();
  if (unseen_) gtk_widget_set_opacity(window_, 1.0);
  unseen_ = false;
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
}

void WebWindow::hide() {
  end_first_show_wait();
  gtk_widget_hide(window_);
  if (unseen_) gtk_widget_set_opacity(window_, 1.0);
  unseen_ = false;
}

void WebWindow::show_when_drawn() {
  first_show_pending_ = true;
  first_show_cancel_ = adopt(g_cancellable_new());
  // WebKit paints a page only into a mapped window, and a window mapped as the page is drawn
  // would show empty until its first frame arrives. Where a compositing manager honours window
  // opacity, the window is mapped at once, fully transparent, and turns opaque with that frame.
  if (gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
    unseen_ = true;
    gtk_widget_realize(window_);  // GTK passes the opacity on to the window system's window only
    gtk_widget_set_opacity(window_, 0.0);
    gtk_widget_show(window_);
  }
  first_show_timer_ = g_timeout_add(first_show_limit_ms(unseen_), &WebWindow::on_first_show_limit, this);
}

// An explicit show or hide, the time limit or the window's end settle the first show.
void WebWindow::end_first_show_wait() {
  first_show_pending_ = false;
  if (first_frame_tick_ && window_) gtk_widget_remove_tick_callback(window_, first_frame_tick_);
  first_frame_tick_ = 0;
  if (first_show_timer_) g_source_remove(first_show_timer_);
  first_show_timer_ = 0;
  if (first_show_cancel_) g_cancellable_cancel(first_show_cancel_.get());
  first_show_cancel_.reset();
}

gboolean WebWindow::on_first_show_limit(gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->first_show_timer_ = 0;
  logger()->warn("window \"{}\": its page has not drawn within {} ms; showing it", self->label_,
                 first_show_limit_ms(self->unseen_));
  self->show();
  return G_SOURCE_REMOVE;
}

void WebWindow::on_page_drawn(GObject* view, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  // Cancelled: the wait is over, and the window may be gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<WebWindow*>(data);
  if (!self->first_show_pending_) return;
  if (!self->unseen_) return self->show();
  // WebKit hands the frame to the view some time after the page has rendered it: the window
  // turns opaque once the view shows something other than its bare background.
  if (!self->first_frame_tick_)
    self->first_frame_tick_ = gtk_widget_add_tick_callback(self->window_, &WebWindow::on_first_frame_tick, self, nullptr);
}

gboolean WebWindow::on_first_frame_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(self->view_), &area);
  GdkRGBA background;
  webkit_web_view_get_background_color(self->view_, &background);
  auto pixel = adopt(gdk_pixbuf_get_from_window(gtk_widget_get_window(self->window_), area.x + area.width / 2,
                                                area.y + area.height / 2, 1, 1));
  if (!pixel) return G_SOURCE_CONTINUE;
  const guchar* rgb = gdk_pixbuf_read_pixels(pixel.get());
  auto same = [](guchar value, double channel) { return std::abs(int(value) - int(std::lround(channel * 255))) <= 2; };
  if (same(rgb[0], background.red) && same(rgb[1], background.green) && same(rgb[2], background.blue))
    return G_SOURCE_CONTINUE;
  self->first_frame_tick_ = 0;
  self->show();
  return G_SOURCE_REMOVE;
}

void WebWindow::focus() { gtk_window_present(GTK_WINDOW(window_)); }

void WebWindow::request_close() {
  // What the window manager's close button does: a delete event (from an idle callback), then
  // destruction unless the event is refused.
  gtk_window_close(GTK_WINDOW(window_));
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->close_handler_) return FALSE;
  self->close_handler_();
  return TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->app_.forget_window(self);
}

void WebWindow::listen(const std::string& event, std::uint64_t handler, std::uint64_t event_id) {
  listeners_[event].push_back(Listener{event_id, handler});
}

void WebWindow::unlisten(const std::string& event, std::uint64_t event_id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  std::erase_if(it->second, [&](const Listener& l) { return l.event_id == event_id; });
  if (it->second.empty()) listeners_.erase(it);
}

void WebWindow::dispatch(std::string_view event, const nlohmann::ordered_json& payload) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  for (const Listener& listener : it->second) {
    nlohmann::ordered_json record = {{"event", event}, {"id", listener.event_id}, {"payload", payload}};
    run_callback(listener.handler, record);
  }
}

void WebWindow::run_callback(std::uint64_t handler, const nlohmann::ordered_json& arg) {
  if (!view_) return;
  std::string script = run_callback_script(handler, arg);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebWindow::call_async(const std::string& body,
                           std::function<void(std::expected<nlohmann::ordered_json, std::string>)> done) {
  using Done = std::function<void(std::expected<nlohmann::ordered_json, std::string>)>;
  if (!view_) return done(std::unexpected("the window is gone"));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* raw = nullptr;
        auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        if (!value) return (*done)(std::unexpected(error ? error->message : "no result"));
        if (jsc_value_is_undefined(value.get())) return (*done)(nlohmann::ordered_json());
        GCharPtr text(jsc_value_to_json(value.get(), 0));
        if (!text) return (*done)(std::unexpected("the result is not JSON"));
        auto parsed = nlohmann::json::parse(text.get(), nullptr, false);
        if (parsed.is_discarded()) return (*done)(std::unexpected("the result is not JSON"));
        (*done)(std::move(parsed));
      },
      new Done(std::move(done)));
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  Reply send = [page_reply](std::expected<nlohmann::ordered_json, std::string> result) { page_reply->send(result); };

  // Only our own pages may talk to the native side. Behind the navigation policy, which keeps
  // every other document out of our views, this is not reached; it stays as a second guard.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!uri || !is_page_url(uri)) {
    logger()->warn("refused a message from a page that is not ours");
    send(std::unexpected("messages are accepted from the program's own pages only"));
    return TRUE;
  }

  nlohmann::json message;
  if (jsc_value_is_object(value)) {
    GCharPtr text(jsc_value_to_json(value, 0));
    if (text) message = nlohmann::json::parse(text.get(), nullptr, false);
  }
  nlohmann::json args = nlohmann::json::object();
  if (message.is_object() && message.contains("args") && !message["args"].is_null()) args = message["args"];
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string() || !args.is_object()) {
    send(std::unexpected("invalid IPC message: expected {cmd: string, args: object}"));
    return TRUE;
  }
  self->app_.invoke(*self, message["cmd"].get<std::string>(), args, std::move(send));
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_url(url)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A file the page made itself (the history export) is saved, never shown in place of the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url.starts_with("blob:") &&
      is_page_url(std::string_view(url).substr(5))) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Anything else, in the main frame or a subframe, never loads in our views. A link the user
  // followed goes to the desktop's browser, if this window may open it.
  webkit_policy_decision_ignore(decision);
  bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                  (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
                   webkit_navigation_action_is_user_gesture(action));
  if (followed && !is_page_url(url)) {
    auto opened = self->app_.open_url(self->label_, url, nullptr);
    if (!opened) logger()->warn("link not opened: {}", opened.error());
  }
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old one's callbacks are gone with it.
    self->listeners_.clear();
    self->loaded_ = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->loaded_ = true;
    if (self->first_show_pending_) {
      const std::string script = std::string("const frames = ") + (self->unseen_ ? "true" : "false") + ";\n" +
                                 kPageDrawnScript;
      webkit_web_view_call_async_javascript_function(self->view_, script.c_str(), gssize(script.size()), nullptr,
                                                     nullptr, nullptr, self->first_show_cancel_.get(),
                                                     &WebWindow::on_page_drawn, self);
    }
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  logger()->error("window \"{}\": loading {} failed: {}", self->label_, uri ? uri : "",
                  error && error->message ? error->message : "");
  return FALSE;
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  logger()->error("window \"{}\": the page's process ended ({}); loading the page again", self->label_,
                  int(reason));
  self->listeners_.clear();
  webkit_web_view_load_uri(view, page_url(self->page_).c_str());
}

}  // namespace voxalune::shell
