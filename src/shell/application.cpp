#include "shell/application.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/deep_links.h"
#include "shell/downloads.h"
#include "shell/gobject.h"
#include "shell/kv_store.h"
#include "shell/main_queue.h"
#include "shell/secret_store.h"
#include "shell/tray.h"
#include "shell/web_window.h"
#include "util/fatal.h"
#include "util/log.h"
#include "util/private_files.h"

namespace voxalune::shell {

namespace {

auto logger() { return log::get("voxalune_lib::shell"); }

constexpr const char* kPageScheme = "voxalune-app";

std::string missing_window(std::string_view label) {
  std::string text = "no window \"";
  text.append(label).append("\"");
  return text;
}

}  // namespace

// Accepts a page with or without its leading slash: "overlay" and "/overlay" give the same URL.
std::string page_url(std::string_view page) {
  std::string url(kPageOrigin);
  if (!page.starts_with('/')) url += '/';
  url.append(page);
  return url;
}

bool is_page_url(std::string_view url) {
  // The slash right after the origin is required, so a longer host that merely begins with the
  // same text does not match. The size test comes first because it makes the index valid; the bare
  // origin is therefore refused.
  return url.size() > kPageOrigin.size() && url.starts_with(kPageOrigin) && url[kPageOrigin.size()] == '/';
}

// --- Builder -----------------------------------------------------------------------------------

Builder& Builder::opener() {
  opener_ = true;
  return *this;
}
Builder& Builder::global_shortcuts(ShortcutsFactory factory) {
  // Just stored here; startup calls the factory once the GTK application is registered.
  shortcuts_ = std::move(factory);
  return *this;
}
Builder& Builder::notifications() {
  notifications_ = true;
  return *this;
}
Builder& Builder::store() {
  store_ = true;
  return *this;
}
Builder& Builder::deep_links() {
  deep_links_ = true;
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandRouter router) {
  router_ = std::move(router);
  return *this;
}
Builder& Builder::options(Options options) {
  options_ = std::move(options);
  return *this;
}
std::unique_ptr<Application> Builder::build(Context context) {
  // The constructor moves the shortcut factory, the setup hook and the router out of this builder,
  // so a builder is good for one build.
  return std::unique_ptr<Application>(new Application(*this, std::move(context)));
}

// --- Application -------------------------------------------------------------------------------

Application::Application(Builder& builder, Context context)
    : context_(std::move(context)),
      options_(builder.options_),
      queue_(MainQueue::create()),
      opener_(builder.opener_),
      make_shortcuts_(std::move(builder.shortcuts_)),
      notifications_(builder.notifications_),
      setup_(std::move(builder.setup_)),
      router_(std::move(builder.router_)) {
  // Without a configured directory, data goes under the current working directory.
  data_dir_ = options_.data_dir.empty() ? std::filesystem::path(".") : options_.data_dir;
  // The store and the deep links exist only if the builder asked for them, so code that uses these
  // pointers must allow for null.
  if (builder.store_) store_ = std::make_unique<KeyValueStore>(data_dir_);
  if (builder.deep_links_) deep_links_ = std::make_unique<DeepLinkService>();
  secrets_ = std::make_unique<SecretStore>(options_.secret_time_limit);

  // The global-shortcut service talks to the X server from its own thread.
  XInitThreads();
  // With this flag GTK turns start arguments into an "open" signal with a list of files, which is
  // how URLs reach on_open. A start without arguments raises "activate" instead.
  gtk_app_ = gtk_application_new(context_.config.record.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  // The handlers must be connected before registration, since registering the first instance is
  // what raises "startup".
  g_signal_connect(gtk_app_, "startup", G_CALLBACK(&Application::on_startup), this);
  g_signal_connect(gtk_app_, "activate", G_CALLBACK(&Application::on_activate), this);
  g_signal_connect(gtk_app_, "open", G_CALLBACK(&Application::on_open), this);
}

// The order matters. Shortcuts are given back while their service still exists, and the queue is
// stopped before the things that its work refers to are taken apart. The windows go before the web
// context they were created with.
Application::~Application() {
  if (shortcuts_) {
    for (const auto& [accelerator, window] : page_shortcuts_) shortcuts_->unregister_shortcut(accelerator);
  }
  queue_->stop();
  shortcuts_.reset();
  windows_.clear();
  closed_windows_.clear();
  tray_.reset();
  if (web_context_) g_object_unref(web_context_);
  // The handlers hold a plain pointer to this object, so they are removed in case something else
  // still keeps the GTK application alive.
  g_signal_handlers_disconnect_by_data(gtk_app_, this);
  g_object_unref(gtk_app_);
}

app::DeepLinks* Application::deep_links() { return deep_links_.get(); }

nlohmann::ordered_json Application::page_config() const {
  // Without a configured callback the pages get an empty object, not null.
  return options_.page_config ? options_.page_config() : nlohmann::ordered_json::object();
}

// Registers, then runs the main loop until the application quits. In the first instance,
// registering already runs startup, so the configured windows exist before the loop begins. In a
// later instance, g_application_run passes the arguments on to the first one and returns.
std::expected<int, std::string> Application::run(int argc, char** argv) {
  GError* raw = nullptr;
  // Registering separately lets a failure come back as an error text; g_application_run would
  // report it just as an exit status.
  if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(std::string(error && error->message ? error->message : "cannot register the application"));
  }
  int status = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
  queue_->stop();
  // A code given to exit wins over the status of the main loop.
  return exit_code_.value_or(status);
}

// Brings the application up without running a main loop, which is left to the caller. False means
// that registration failed or that another instance already holds the identifier.
bool Application::start() {
  GError* raw = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &raw)) {
    GErrorPtr error(raw);
    logger()->error("cannot register the application: {}", error ? error->message : "");
    return false;
  }
  if (g_application_get_is_remote(G_APPLICATION(gtk_app_))) return false;
  // g_application_run would raise this signal itself; here it has to be sent by hand, and it sets
  // the flag that marks the first activation.
  g_application_activate(G_APPLICATION(gtk_app_));
  return true;
}

void Application::on_startup(GtkApplication*, void* self) { static_cast<Application*>(self)->startup(); }

void Application::startup() {
  // A tray program: it lives on with no window shown.
  g_application_hold(G_APPLICATION(gtk_app_));
  started_ = true;

  // One web context for every view: persistent page storage under the data directory, and the
  // pages served from inside the program under our own scheme.
  std::string storage = (data_dir_ / "webview").string();
  std::string cache =
      (std::filesystem::path(g_get_user_cache_dir()) / context_.config.record.identifier / "webview").string();
  // The data directory and the pages' storage are the user's own (made so, or tightened, here).
  for (const std::string& dir : {data_dir_.string(), storage, cache})
    if (auto made = files::make_private_directory(dir); !made) logger()->warn("{}", made.error());
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", storage.c_str(),
                                                       "base-cache-directory", cache.c_str(), nullptr));
  web_context_ = webkit_web_context_new_with_website_data_manager(manager.get());
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages' downloads (the history export) land in the download folder, announced by name.
  handle_downloads(web_context_, [this](const std::filesystem::path& path) {
    auto notification = adopt(g_notification_new("Download saved"));
    g_notification_set_body(notification.get(), path.filename().c_str());
    g_application_send_notification(G_APPLICATION(gtk_app_), nullptr, notification.get());
  });
  webkit_web_context_register_uri_scheme(
      web_context_, kPageScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Application*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::optional<PageFile> file;
        if (uri && is_page_url(uri) && self->context_.pages) file = self->context_.pages(path ? path : "/");
        if (!file) {
          logger()->error("asset not found: {}", path ? path : "");
          GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found"));
          webkit_uri_scheme_request_finish_error(request, error.get());
          return;
        }
        auto* text = new std::string(std::move(file->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                                   [](gpointer data) { delete static_cast<std::string*>(data); }, text);
        auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
        gint64 size = gint64(g_bytes_get_size(bytes));
        g_bytes_unref(bytes);
        auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
        webkit_uri_scheme_response_set_content_type(response.get(), file->mime.c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        // The type as a header too, so that the pages' own requests see it.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", file->mime.c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response.get());
      },
      this, nullptr);

  if (context_.config.default_window_icon) {
    const config::Image& icon = *context_.config.default_window_icon;
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                  int(icon.height), int(icon.width * 4)));
    gtk_window_set_default_icon(pixbuf.get());
  }

  if (make_shortcuts_) {
    auto service = make_shortcuts_();
    if (service) {
      shortcuts_ = std::move(*service);
    } else {
      logger()->error("no global shortcuts: {}", service.error());
    }
  }

  create_configured_windows();

  if (setup_) {
    if (auto done = setup_(*this); !done) fatal("Failed to setup app: " + done.error());
  }
}

// Entries not marked for creation are skipped. One window that fails is logged and does not keep
// the others from being made.
void Application::create_configured_windows() {
  for (const config::WindowEntry& entry : context_.config.record.windows) {
    if (!entry.create) continue;
    app::WindowOptions options;
    options.label = entry.label;
    options.page = entry.page;
    options.title = entry.title;
    options.inner_size = {entry.width, entry.height};
    options.center = entry.center;
    options.resizable = entry.resizable;
    options.visible = entry.visible;
    if (auto created = create_window(options); !created)
      logger()->error("window \"{}\" not created: {}", entry.label, created.error());
  }
}

// The first activation belongs to the program's own start and just sets the flag, leaving the
// windows as their configuration says. Each later one shows and focuses "main".
void Application::on_activate(GtkApplication*, void* data) {
  auto* self = static_cast<Application*>(data);
  // A later start without a URL brings the main window back.
  if (self->activated_) {
    self->show_window("main");
    self->focus_window("main");
  }
  self->activated_ = true;
}

void Application::on_open(GtkApplication*, void* files, int count, const char*, void* data) {
  auto* self = static_cast<Application*>(data);
  // A start with a URL counts as the first activation too, so the next plain start brings the main
  // window forward.
  self->activated_ = true;
  auto** list = static_cast<GFile**>(files);
  for (int i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(list[i]));
    if (!uri) continue;
    // Other arguments land here as well, since GTK turns each one into a file. The warning leaves
    // out the text of the argument.
    if (self->deep_links_ && DeepLinkService::is_deep_link(uri.get())) {
      self->deep_links_->deliver(uri.get());
    } else {
      logger()->warn("ignored a start argument that is not a voxalune: URL");
    }
  }
}

// --- Windows -----------------------------------------------------------------------------------

std::expected<void, std::string> Application::create_window(const app::WindowOptions& options) {
  // The web context is created in startup, so there is nothing to attach a view to before that.
  if (!started_) return std::unexpected("the application has not started");
  if (options.label.empty()) return std::unexpected("a window needs a label");
  // Labels are the keys for requests, events and permissions, so a second window with the same
  // label is refused and not swapped in.
  if (windows_.contains(options.label))
    return std::unexpected("a window with the label \"" + options.label + "\" already exists");
  auto window = std::make_unique<WebWindow>(*this, options, web_context_);
  gtk_application_add_window(gtk_app_, window->gtk_window());
  // The map owns the window from here on, until forget_window takes it out or the application
  // ends.
  windows_.emplace(options.label, std::move(window));
  return {};
}

void Application::forget_window(WebWindow* window) {
  // The pointer is compared as well as the label, so a window that is no longer the one in the map
  // cannot remove another that took its label.
  auto it = windows_.find(window->label());
  if (it == windows_.end() || it->second.get() != window) return;
  // Called from the window's own destroy signal: free it later, not under its feet.
  closed_windows_.push_back(std::move(it->second));
  // The label is free at once, although the old object lives on until the main loop is idle.
  windows_.erase(it);
  g_idle_add(
      [](gpointer data) -> gboolean {
        // Empties the whole list, so windows closed in the same round are freed together, and a
        // second idle call finds nothing left to do.
        static_cast<Application*>(data)->closed_windows_.clear();
        return G_SOURCE_REMOVE;
      },
      this);
}

WebWindow* Application::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool Application::has_window(std::string_view label) const { return window(label) != nullptr; }

std::expected<void, std::string> Application::window_request(std::string_view label, void (WebWindow::*request)()) {
  // From another thread the request is queued to the main thread; whether the window exists is
  // then only known there, and a missing one is ignored.
  if (!queue_->on_main_thread()) {
    // The label is a view that may be gone when the queued work runs, so a copy travels with it.
    // The window is looked up again at that time and not carried as a pointer.
    std::string name(label);
    // Success here means that the request was queued, not that the window exists or was changed.
    return queue_->run([this, name, request] {
      if (WebWindow* w = window(name)) (w->*request)();
    });
  }
  WebWindow* w = window(label);
  // On the main thread the call is made at once, and a missing window is reported to the caller.
  if (!w) return std::unexpected(missing_window(label));
  (w->*request)();
  return {};
}

std::expected<void, std::string> Application::show_window(std::string_view label) {
  return window_request(label, &WebWindow::show);
}

std::expected<void, std::string> Application::hide_window(std::string_view label) {
  return window_request(label, &WebWindow::hide);
}

std::expected<void, std::string> Application::focus_window(std::string_view label) {
  return window_request(label, &WebWindow::focus);
}

void Application::on_close_requested(std::string_view label, std::function<void()> handler) {
  // A label with no window is ignored without an error, so the window has to be created first.
  if (WebWindow* w = window(label)) w->set_close_handler(std::move(handler));
}

// Asks the window to close through its own request_close; the result tells whether such a window
// exists, not whether it closed.
bool Application::request_close(std::string_view label) {
  WebWindow* w = window(label);
  if (!w) return false;
  w->request_close();
  return true;
}

std::optional<app::IconImage> Application::default_window_icon() const {
  if (!context_.config.default_window_icon) return std::nullopt;
  const config::Image& icon = *context_.config.default_window_icon;
  return app::IconImage{icon.width, icon.height, icon.rgba};
}

// Returns nothing when there is no display, no monitor marked as primary, or no usable size.
// Callers need a fallback, as a desktop need not name a primary monitor.
std::optional<app::LogicalSize> Application::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  // GDK's geometry is already in logical pixels: the physical size divided by the scale factor.
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return app::LogicalSize{double(geometry.width), double(geometry.height)};
}

// --- Tray --------------------------------------------------------------------------------------

std::expected<void, std::string> Application::build_tray(app::TrayIcon tray) {
  // The icon directory lies in the user's runtime directory, under the application's identifier,
  // which keeps it apart from other programs' files.
  std::filesystem::path icons = std::filesystem::path(g_get_user_runtime_dir()) / context_.config.record.identifier;
  auto built = Tray::build(std::move(tray), icons);
  if (!built) return std::unexpected(built.error());
  // Reached on success alone, so a failed build leaves an earlier tray in place.
  tray_ = std::move(*built);
  return {};
}

void Application::set_tray_item_checked(std::string_view item_id, bool checked) {
  if (tray_) tray_->set_checked(item_id, checked);
}

void Application::set_tray_tooltip(std::string_view text) {
  // The tooltip may be set from any thread; the indicator lives on the main thread.
  std::string copy(text);
  // The tray is tested inside the queued work, on the main thread, because it may come or go
  // between the call and its turn. The text is copied for the same reason as a window label.
  run_on_main([this, copy] {
    if (tray_) tray_->set_tooltip(copy);
  });
}

// --- Main thread, events, exit -----------------------------------------------------------------

std::expected<void, std::string> Application::run_on_main(std::function<void()> work) {
  return queue_->run(std::move(work));
}

std::expected<void, std::string> Application::run_on_main_and_wait(std::function<void()> work) {
  return queue_->run_and_wait(std::move(work));
}

void Application::stop_main_queue() { queue_->stop(); }

void Application::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::string name(event);
  // Name and payload are captured by value, so the caller may drop both as soon as emit returns.
  // The empty last argument addresses all windows.
  run_on_main([this, name, payload] { deliver_event(name, payload, {}); });
}

// An empty only_window means no restriction by label. The permissions are applied in both cases,
// so naming a window does not get an event past them.
void Application::deliver_event(std::string_view event, const nlohmann::ordered_json& payload, std::string_view only_window) {
  for (auto& [label, window] : windows_) {
    if (!only_window.empty() && label != only_window) continue;
    if (!context_.config.permissions.delivers(label, event)) continue;
    window->dispatch(event, payload);
  }
}

void Application::exit(int code) {
  run_on_main([this, code] {
    // The code is stored before the quit, on the main thread, so that run finds it when the main
    // loop returns.
    exit_code_ = code;
    g_application_quit(G_APPLICATION(gtk_app_));
  });
}

// Wraps a reply so that it can be called from another thread while the real one runs on the main
// thread. The wrapper holds the queue itself and not the application.
Reply Application::main_thread_reply(Reply reply) {
  // std::function copies what it captures; sharing one holder means that copies of the wrapper
  // still refer to a single reply.
  auto shared = std::make_shared<Reply>(std::move(reply));
  return [queue = queue_, shared](std::expected<nlohmann::ordered_json, std::string> result) {
    // The reply (it holds WebKit and JavaScriptCore references) is taken out and released on
    // the main thread; the caller's thread only ever drops an empty holder.
    queue->run([shared, result = std::move(result)] {
      // Emptying the holder also means that the first answer counts: a second call of the wrapper
      // finds no reply and does nothing.
      Reply reply = std::move(*shared);
      *shared = nullptr;
      if (reply) reply(result);
    });
  };
}

// Takes a command from a page. A service may claim it first; otherwise the window needs permission
// for program commands, and then the router gets it. Each refusal here is answered through the
// reply, so the page is not left waiting.
void Application::invoke(WebWindow& window, const std::string& command, const nlohmann::json& args, Reply reply) {
  reply = main_thread_reply(std::move(reply));
  // True means that a service has taken the command over, and nothing more may be done with it
  // here. The permission below therefore covers the router's commands and not the services'.
  if (run_service(window, command, args, reply)) return;
  if (!context_.config.permissions.allows_program_commands(window.label())) {
    reply(std::unexpected(command + " not allowed on window \"" + window.label() + "\""));
    return;
  }
  if (!router_) {
    reply(std::unexpected("Command " + command + " not found"));
    return;
  }
  // The router now owns the reply and has to call it for the page to get its answer; thanks to the
  // wrapper it may do so later and from another thread.
  router_(window.label(), command, args, std::move(reply));
}

}  // namespace voxalune::shell
