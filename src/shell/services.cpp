// The shell's own service commands, called by the pages through the IPC object: events,
// application information, the link opener, global shortcuts, notifications, the key-value
// store and the secret store. Each is checked against the window's grants first.
#include <gtk/gtk.h>

#include <filesystem>

#include "shell/application.h"
#include "shell/gobject.h"
#include "shell/kv_store.h"
#include "shell/secret_store.h"
#include "shell/web_window.h"
#include "util/log.h"

namespace voxalune::shell {

namespace {

using nlohmann::json;
using Result = std::expected<json, std::string>;

auto logger() { return log::get("voxalune_lib::shell"); }

// The type as it is worded in refusals. Signed, unsigned and floating-point numbers all fall to
// the default and read "number".
std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "number";
  }
}

// For example, a listen call without its handler gives: invalid args `handler` for command
// `plugin:event|listen`: command plugin:event|listen missing required key handler.
std::string refusal(std::string_view key, std::string_view command, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return text;
}

// The pointer leads into args, so it is good only as long as args is. A key that holds null counts
// as present; judging the type is left to the caller.
std::expected<const json*, std::string> required(const json& args, const char* key, std::string_view command) {
  auto it = args.find(key);
  if (it == args.end()) {
    std::string cause = "command ";
    cause.append(command).append(" missing required key ").append(key);
    return std::unexpected(refusal(key, command, cause));
  }
  return &*it;
}

std::expected<std::string, std::string> string_arg(const json& args, const char* key, std::string_view command) {
  auto value = required(args, key, command);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string())
    return std::unexpected(refusal(key, command, "invalid type: " + type_name(**value) + ", expected a string"));
  return (*value)->get<std::string>();
}

std::expected<std::uint64_t, std::string> id_arg(const json& args, const char* key, std::string_view command) {
  auto value = required(args, key, command);
  if (!value) return std::unexpected(value.error());
  // The JSON library keeps a parsed 7 as unsigned, but -7 as signed and 7.0 as floating point, so
  // the last two are refused.
  if (!(*value)->is_number_unsigned())
    return std::unexpected(refusal(key, command, "invalid type: " + type_name(**value) + ", expected a u64"));
  return (*value)->get<std::uint64_t>();
}

// Event names: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name) {
  // The loop below would accept an empty name, as it finds no bad character in it.
  if (name.empty()) return false;
  for (char c : name) {
    // Plain ASCII ranges do not depend on the locale: "file/open:1" passes, while "file.open"
    // fails at the dot.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<std::string, std::string> event_arg(const json& args, std::string_view command) {
  auto event = string_arg(args, "event", command);
  if (!event) return event;
  if (!valid_event_name(*event))
    return std::unexpected(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: \"" + *event + "\"");
  return event;
}

}  // namespace

// Starts the launch and returns before its outcome is known. A refusal is returned and reply is
// not called; after a successful return the outcome comes through reply. A caller therefore
// answers by itself only when it gets an error, or the page would be answered twice.
std::expected<void, std::string> Application::open_url(std::string_view window, const std::string& url, Reply reply) {
  // The window needs the grant for the command and then one for this particular URL. The first
  // check repeats the one in run_service, so that it also holds for a direct call.
  if (!context_.config.permissions.allows(window, "plugin:opener|open_url")) {
    std::string text = "plugin:opener|open_url not allowed on window \"";
    text.append(window).append("\"");
    return std::unexpected(text);
  }
  if (!context_.config.permissions.allows_url(window, url))
    return std::unexpected("plugin:opener|open_url not allowed for the URL \"" + url + "\"");
  // The launch outlives this call, so the reply moves to the heap; the callback takes ownership
  // and frees it on each path.
  auto* done = new Reply(std::move(reply));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
        GError* raw = nullptr;
        gboolean launched = g_app_info_launch_default_for_uri_finish(result, &raw);
        GErrorPtr error(raw);
        std::string text = std::string("Failed to open the URL: ") + (error ? error->message : "unknown error");
        if (!launched) logger()->warn("{}", text);
        // A caller may pass an empty Reply; a failure is then only logged.
        if (!*reply) return;
        if (launched) {
          (*reply)(json());
        } else {
          (*reply)(std::unexpected(text));
        }
      },
      done);
  return {};
}


// One service command as a page sent it.
struct ServiceCall {
  Application& shell;
  WebWindow& window;
  const std::string& command;
  const json& args;
  Reply& reply;
};

// The service commands, one handler each. A handler replies (at once or later) or returns the
// error the page is answered with.
class Services {
 public:
  using Done = std::expected<void, std::string>;
  // The service a command belongs to, when the program adds it only on request.
  enum class Added { Always, Opener, GlobalShortcut, Notification, Store };
  struct Entry {
    std::string_view name;
    Added added;
    Done (*run)(ServiceCall& call);
  };

  static const Entry* find(std::string_view command);
  static bool added(const Application& shell, Added service) {
    switch (service) {
      case Added::Always: return true;
      case Added::Opener: return shell.opener_;
      case Added::GlobalShortcut: return shell.shortcuts_ != nullptr;
      case Added::Notification: return shell.notifications_;
      case Added::Store: return shell.store_ != nullptr;
    }
    return false;
  }

  // Events.
  static Done listen(ServiceCall& call) {
    auto event = event_arg(call.args, call.command);
    if (!event) return std::unexpected(event.error());
    auto handler = id_arg(call.args, "handler", call.command);
    if (!handler) return std::unexpected(handler.error());
    std::uint64_t event_id = call.shell.next_event_id_++;
    call.window.listen(*event, *handler, event_id);
    call.reply(json(event_id));
    return {};
  }
  static Done unlisten(ServiceCall& call) {
    auto event = event_arg(call.args, call.command);
    if (!event) return std::unexpected(event.error());
    auto event_id = id_arg(call.args, "eventId", call.command);
    if (!event_id) return std::unexpected(event_id.error());
    call.window.unlisten(*event, *event_id);
    call.reply(json());
    return {};
  }
  static Done emit(ServiceCall& call) {
    auto event = event_arg(call.args, call.command);
    if (!event) return std::unexpected(event.error());
    json payload = call.args.value("payload", json());
    call.shell.deliver_event(*event, payload, {});
    call.reply(json());
    return {};
  }
  // To one window by its label (a string or {label}), or to every window ({kind: "Any"}); to a
  // window that is not there, to none.
  static Done emit_to(ServiceCall& call) {
    auto event = event_arg(call.args, call.command);
    if (!event) return std::unexpected(event.error());
    json payload = call.args.value("payload", json());
    auto target = required(call.args, "target", call.command);
    if (!target) return std::unexpected(target.error());
    const json& t = **target;
    std::string only;
    if (t.is_string()) {
      only = t.get<std::string>();
    } else if (t.is_object() && t.contains("label") && t["label"].is_string()) {
      only = t["label"].get<std::string>();
    } else if (!(t.is_object() && t.value("kind", "") == "Any")) {
      return std::unexpected(refusal("target", call.command, "expected a window label or {kind: \"Any\"}"));
    }
    if (!only.empty() && !call.shell.has_window(only)) {
      call.reply(json());
      return {};
    }
    call.shell.deliver_event(*event, payload, only);
    call.reply(json());
    return {};
  }

  // Application information.
  static Done version(ServiceCall& call) {
    call.reply(json(call.shell.context_.config.record.version));
    return {};
  }
  static Done name(ServiceCall& call) {
    call.reply(json(call.shell.context_.config.record.product_name));
    return {};
  }
  static Done identifier(ServiceCall& call) {
    call.reply(json(call.shell.context_.config.record.identifier));
    return {};
  }

  // The link opener.
  static Done open_url(ServiceCall& call) {
    auto url = string_arg(call.args, "url", call.command);
    if (!url) return std::unexpected(url.error());
    return call.shell.open_url(call.window.label(), *url, call.reply);
  }
  static Done reveal_item_in_dir(ServiceCall& call) {
    auto path = string_arg(call.args, "path", call.command);
    if (!path) return std::unexpected(path.error());
    std::filesystem::path item(*path);
    std::error_code error;
    if (!item.is_absolute() || !std::filesystem::exists(item, error))
      return std::unexpected("no such file or folder: \"" + *path + "\"");
    GCharPtr folder(g_filename_to_uri(item.parent_path().c_str(), nullptr, nullptr));
    if (!folder) return std::unexpected("cannot name the folder of \"" + *path + "\"");
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(folder.get(), nullptr, &raw)) {
      GErrorPtr launch_error(raw);
      return std::unexpected(std::string("Failed to open the folder: ") + (launch_error ? launch_error->message : ""));
    }
    call.reply(json());
    return {};
  }

  // Global shortcuts registered by a page; its handler (a callback id, optional) hears presses
  // and releases as {shortcut, state: "Pressed" | "Released"}.
  static Done register_shortcut(ServiceCall& call) {
    auto shortcut = string_arg(call.args, "shortcut", call.command);
    if (!shortcut) return std::unexpected(shortcut.error());
    std::optional<std::uint64_t> handler;
    if (call.args.contains("handler") && call.args["handler"].is_number_unsigned())
      handler = call.args["handler"].get<std::uint64_t>();
    std::string accelerator = *shortcut;
    Application* shell = &call.shell;
    const std::string& label = call.window.label();
    auto registered = shell->shortcuts_->register_shortcut(
        accelerator, [shell, label, handler, accelerator](app::ShortcutState state) {
          if (!handler) return;
          json record = {{"shortcut", accelerator}, {"state", state == app::ShortcutState::Pressed ? "Pressed" : "Released"}};
          shell->run_on_main([shell, label, handler, record] {
            if (WebWindow* w = shell->window(label)) w->run_callback(*handler, record);
          });
        });
    if (!registered) return std::unexpected(registered.error());
    shell->page_shortcuts_[accelerator] = label;
    call.reply(json());
    return {};
  }
  static Done unregister_shortcut(ServiceCall& call) {
    auto shortcut = string_arg(call.args, "shortcut", call.command);
    if (!shortcut) return std::unexpected(shortcut.error());
    auto& page_shortcuts = call.shell.page_shortcuts_;
    if (!page_shortcuts.contains(*shortcut)) return std::unexpected("shortcut \"" + *shortcut + "\" is not registered");
    auto released = call.shell.shortcuts_->unregister_shortcut(*shortcut);
    page_shortcuts.erase(*shortcut);
    if (!released) return std::unexpected(released.error());
    call.reply(json());
    return {};
  }
  static Done is_registered(ServiceCall& call) {
    auto shortcut = string_arg(call.args, "shortcut", call.command);
    if (!shortcut) return std::unexpected(shortcut.error());
    call.reply(json(call.shell.page_shortcuts_.contains(*shortcut)));
    return {};
  }

  // Desktop notifications.
  static Done notify(ServiceCall& call) {
    auto title = string_arg(call.args, "title", call.command);
    if (!title) return std::unexpected(title.error());
    auto notification = adopt(g_notification_new(title->c_str()));
    if (call.args.contains("body") && call.args["body"].is_string())
      g_notification_set_body(notification.get(), call.args["body"].get<std::string>().c_str());
    g_application_send_notification(G_APPLICATION(call.shell.gtk_app_), nullptr, notification.get());
    call.reply(json());
    return {};
  }
  static Done is_permission_granted(ServiceCall& call) {
    call.reply(json(true));
    return {};
  }
  static Done request_permission(ServiceCall& call) {
    call.reply(json("granted"));
    return {};
  }

  // The key-value store.
  static Done store_load(ServiceCall& call) {
    auto path = string_arg(call.args, "path", call.command);
    if (!path) return std::unexpected(path.error());
    if (auto loaded = call.shell.store_->load(*path); !loaded) return std::unexpected(loaded.error());
    call.reply(json());
    return {};
  }
  static Done store_get(ServiceCall& call) {
    auto key = string_arg(call.args, "key", call.command);
    if (!key) return std::unexpected(key.error());
    call.reply(call.shell.store_->get(*key));
    return {};
  }
  static Done store_set(ServiceCall& call) {
    auto key = string_arg(call.args, "key", call.command);
    if (!key) return std::unexpected(key.error());
    auto value = required(call.args, "value", call.command);
    if (!value) return std::unexpected(value.error());
    call.shell.store_->set(*key, **value);
    call.reply(json());
    return {};
  }
  static Done store_save(ServiceCall& call) {
    if (auto saved = call.shell.store_->save(); !saved) return std::unexpected(saved.error());
    call.reply(json());
    return {};
  }

  // The secret store, for the page's two credentials.
  static std::expected<std::string, std::string> secret_key(ServiceCall& call) {
    auto key = string_arg(call.args, "key", call.command);
    if (!key) return key;
    if (!SecretStore::allowed_key(*key)) return std::unexpected("no secret named \"" + *key + "\" may be kept");
    return key;
  }
  static Done secret_get(ServiceCall& call) {
    auto key = secret_key(call);
    if (!key) return std::unexpected(key.error());
    call.shell.secrets_->get(*key, [reply = call.reply](std::expected<std::optional<std::string>, std::string> got) {
      if (!got) return reply(std::unexpected(got.error()));
      reply(*got ? json(**got) : json());
    });
    return {};
  }
  static Done secret_set(ServiceCall& call) {
    auto key = secret_key(call);
    if (!key) return std::unexpected(key.error());
    auto value = string_arg(call.args, "value", call.command);
    if (!value) return std::unexpected(value.error());
    call.shell.secrets_->set(*key, *value, [reply = call.reply](std::expected<void, std::string> done) {
      if (!done) return reply(std::unexpected(done.error()));
      reply(json());
    });
    return {};
  }
  static Done secret_delete(ServiceCall& call) {
    auto key = secret_key(call);
    if (!key) return std::unexpected(key.error());
    call.shell.secrets_->remove(*key, [reply = call.reply](std::expected<void, std::string> done) {
      if (!done) return reply(std::unexpected(done.error()));
      reply(json());
    });
    return {};
  }
};

const Services::Entry* Services::find(std::string_view command) {
  using enum Added;
  static constexpr Entry kServices[] = {
      {"plugin:event|listen", Always, listen},
      {"plugin:event|unlisten", Always, unlisten},
      {"plugin:event|emit", Always, emit},
      {"plugin:event|emit_to", Always, emit_to},
      {"plugin:app|version", Always, version},
      {"plugin:app|name", Always, name},
      {"plugin:app|identifier", Always, identifier},
      {"plugin:opener|open_url", Opener, open_url},
      {"plugin:opener|reveal_item_in_dir", Opener, reveal_item_in_dir},
      {"plugin:global-shortcut|register", GlobalShortcut, register_shortcut},
      {"plugin:global-shortcut|unregister", GlobalShortcut, unregister_shortcut},
      {"plugin:global-shortcut|is_registered", GlobalShortcut, is_registered},
      {"plugin:notification|notify", Notification, notify},
      {"plugin:notification|is_permission_granted", Notification, is_permission_granted},
      {"plugin:notification|request_permission", Notification, request_permission},
      {"plugin:store|load", Store, store_load},
      {"plugin:store|get", Store, store_get},
      {"plugin:store|set", Store, store_set},
      {"plugin:store|save", Store, store_save},
      {"plugin:secrets|get", Always, secret_get},
      {"plugin:secrets|set", Always, secret_set},
      {"plugin:secrets|delete", Always, secret_delete},
  };
  for (const Entry& entry : kServices)
    if (entry.name == command) return &entry;
  return nullptr;
}

bool Application::call_service(WebWindow& window, const std::string& command, const json& args, Reply& reply) {
  // A service the program did not add is not there.
  const Services::Entry* service = Services::find(command);
  if (!service || !Services::added(*this, service->added)) return false;
  const std::string& label = window.label();
  if (!context_.config.permissions.allows(label, command)) {
    reply(std::unexpected(command + " not allowed on window \"" + label + "\""));
    return true;
  }
  ServiceCall call{*this, window, command, args, reply};
  if (auto done = service->run(call); !done) reply(std::unexpected(done.error()));
  return true;
}

}  // namespace voxalune::shell
