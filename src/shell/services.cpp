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

// Compares whole names. A new command needs an entry here as well as its branch in run_service,
// which otherwise returns false before it gets there.
bool is_service_command(std::string_view command) {
  static const char* const kCommands[] = {
      "plugin:event|listen",        "plugin:event|unlisten",
      "plugin:event|emit",          "plugin:event|emit_to",
      "plugin:app|version",         "plugin:app|name",
      "plugin:app|identifier",      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      "plugin:global-shortcut|register", "plugin:global-shortcut|unregister",
      "plugin:global-shortcut|is_registered",
      "plugin:notification|notify", "plugin:notification|is_permission_granted",
      "plugin:notification|request_permission",
      "plugin:store|load",          "plugin:store|get",
      "plugin:store|set",           "plugin:store|save",
      "plugin:secrets|get",         "plugin:secrets|set",
      "plugin:secrets|delete",
  };
  for (const char* known : kCommands)
    if (command == known) return true;
  return false;
}

// The part before the bar: "plugin:event|emit_to" gives "plugin:event". Without a bar, the whole
// text is returned.
std::string service_of(std::string_view command) {
  auto bar = command.find('|');
  return std::string(command.substr(0, bar));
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

// Returns false with reply untouched when the command is not listed or its service is absent. True
// means that the command was taken, even if it was refused: reply has been called, or an
// asynchronous step will call it. The checks go from name to presence to grant, and arguments are
// read only after that, so a window without the grant learns nothing about its arguments.
bool Application::run_service(WebWindow& window, const std::string& command, const json& args, Reply& reply) {
  if (!is_service_command(command)) return false;
  std::string service = service_of(command);
  // A service the program did not add is not there.
  bool present = (service == "plugin:opener" && opener_) || (service == "plugin:global-shortcut" && shortcuts_) ||
                 (service == "plugin:notification" && notifications_) || (service == "plugin:store" && store_) ||
                 service == "plugin:event" || service == "plugin:app" || service == "plugin:secrets";
  if (!present) return false;
  const std::string& label = window.label();
  if (!context_.config.permissions.allows(label, command)) {
    reply(std::unexpected(command + " not allowed on window \"" + label + "\""));
    return true;
  }
  // Answers at once with an error. The branches join it to true with the comma operator, because a
  // refused command still counts as handled.
  auto fail = [&](const std::string& text) { reply(std::unexpected(text)); };

  // Events.
  if (command == "plugin:event|listen") {
    auto event = event_arg(args, command);
    if (!event) return fail(event.error()), true;
    auto handler = id_arg(args, "handler", command);
    if (!handler) return fail(handler.error()), true;
    // Taken only after both arguments have passed, so a refused call uses up no id. The page hands
    // the number back as "eventId" to stop listening.
    std::uint64_t event_id = next_event_id_++;
    window.listen(*event, *handler, event_id);
    reply(json(event_id));
  } else if (command == "plugin:event|unlisten") {
    auto event = event_arg(args, command);
    if (!event) return fail(event.error()), true;
    auto event_id = id_arg(args, "eventId", command);
    if (!event_id) return fail(event_id.error()), true;
    window.unlisten(*event, *event_id);
    reply(json());
  } else if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    auto event = event_arg(args, command);
    if (!event) return fail(event.error()), true;
    // A missing payload is delivered as null and is not an error.
    json payload = args.value("payload", json());
    // Stays empty for emit and for the target {kind: "Any"}; otherwise it holds the label of the
    // window that is meant. The targets "main" and {label: "main"} both give "main".
    std::string only;
    if (command == "plugin:event|emit_to") {
      auto target = required(args, "target", command);
      if (!target) return fail(target.error()), true;
      const json& t = **target;
      if (t.is_string()) {
        only = t.get<std::string>();
      } else if (t.is_object() && t.contains("label") && t["label"].is_string()) {
        only = t["label"].get<std::string>();
      } else if (!(t.is_object() && t.value("kind", "") == "Any")) {
        return fail(refusal("target", command, "expected a window label or {kind: \"Any\"}")), true;
      }
      // A label without a window is no error: nothing is delivered and the page gets null.
      if (!only.empty() && !has_window(only)) return reply(json()), true;
    }
    deliver_event(*event, payload, only);
    reply(json());

  // Application information.
  } else if (command == "plugin:app|version") {
    reply(json(context_.config.record.version));
  } else if (command == "plugin:app|name") {
    reply(json(context_.config.record.product_name));
  } else if (command == "plugin:app|identifier") {
    reply(json(context_.config.record.identifier));

  // The link opener.
  } else if (command == "plugin:opener|open_url") {
    auto url = string_arg(args, "url", command);
    if (!url) return fail(url.error()), true;
    // open_url takes its reply by value, so this one can still report a refusal. Once the launch
    // has started, the copy answers later and nothing may be answered here.
    if (auto started = open_url(label, *url, reply); !started) fail(started.error());
  } else if (command == "plugin:opener|reveal_item_in_dir") {
    auto path = string_arg(args, "path", command);
    if (!path) return fail(path.error()), true;
    std::filesystem::path item(*path);
    std::error_code error;
    // The error_code form of exists returns false instead of throwing, so a path that cannot be
    // examined gets the same answer as a missing one. Relative paths are refused, as they would
    // depend on the working directory of the process.
    if (!item.is_absolute() || !std::filesystem::exists(item, error))
      return fail("no such file or folder: \"" + *path + "\""), true;
    GCharPtr folder(g_filename_to_uri(item.parent_path().c_str(), nullptr, nullptr));
    if (!folder) return fail("cannot name the folder of \"" + *path + "\""), true;
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(folder.get(), nullptr, &raw)) {
      GErrorPtr launch_error(raw);
      return fail(std::string("Failed to open the folder: ") + (launch_error ? launch_error->message : "")), true;
    }
    reply(json());

  // Global shortcuts registered by a page; its handler (a callback id, optional) hears presses
  // and releases as {shortcut, state: "Pressed" | "Released"}.
  } else if (command == "plugin:global-shortcut|register") {
    auto shortcut = string_arg(args, "shortcut", command);
    if (!shortcut) return fail(shortcut.error()), true;
    std::optional<std::uint64_t> handler;
    // The handler is optional. One that is not an unsigned number is ignored, and the shortcut is
    // registered without anyone to hear it.
    if (args.contains("handler") && args["handler"].is_number_unsigned()) handler = args["handler"].get<std::uint64_t>();
    std::string accelerator = *shortcut;
    // The callback outlives this call, so it captures copies of the label, the handler and the
    // accelerator, not the window.
    auto registered = shortcuts_->register_shortcut(
        accelerator, [this, label, handler, accelerator](app::ShortcutState state) {
          if (!handler) return;
          json record = {{"shortcut", accelerator}, {"state", state == app::ShortcutState::Pressed ? "Pressed" : "Released"}};
          // The window is looked up by label on the main thread when the press is delivered; if it
          // has closed by then, the press is dropped.
          run_on_main([this, label, handler, record] {
            if (WebWindow* w = this->window(label)) w->run_callback(*handler, record);
          });
        });
    if (!registered) return fail(registered.error()), true;
    // unregister and is_registered look only in this map, and compare the text as the page wrote
    // it: a shortcut registered as "Ctrl+K" is not found as "ctrl+k".
    page_shortcuts_[accelerator] = label;
    reply(json());
  } else if (command == "plugin:global-shortcut|unregister") {
    auto shortcut = string_arg(args, "shortcut", command);
    if (!shortcut) return fail(shortcut.error()), true;
    if (!page_shortcuts_.contains(*shortcut)) return fail("shortcut \"" + *shortcut + "\" is not registered"), true;
    auto released = shortcuts_->unregister_shortcut(*shortcut);
    page_shortcuts_.erase(*shortcut);
    if (!released) return fail(released.error()), true;
    reply(json());
  } else if (command == "plugin:global-shortcut|is_registered") {
    auto shortcut = string_arg(args, "shortcut", command);
    if (!shortcut) return fail(shortcut.error()), true;
    reply(json(page_shortcuts_.contains(*shortcut)));

  // Desktop notifications.
  } else if (command == "plugin:notification|notify") {
    auto title = string_arg(args, "title", command);
    if (!title) return fail(title.error()), true;
    auto notification = adopt(g_notification_new(title->c_str()));
    // The body is optional, and one that is not a string is left out without an error.
    if (args.contains("body") && args["body"].is_string())
      g_notification_set_body(notification.get(), args["body"].get<std::string>().c_str());
    // Without an id, a later notification does not replace this one.
    g_application_send_notification(G_APPLICATION(gtk_app_), nullptr, notification.get());
    reply(json());
  } else if (command == "plugin:notification|is_permission_granted") {
    // Both permission commands give a fixed answer and ask nobody; what decides is the window's
    // grant, checked above.
    reply(json(true));
  } else if (command == "plugin:notification|request_permission") {
    reply(json("granted"));

  // The key-value store.
  } else if (command == "plugin:store|load") {
    auto path = string_arg(args, "path", command);
    if (!path) return fail(path.error()), true;
    // The pages share one store object, and get, set and save carry no store name. They act on the
    // store loaded last, whichever window loaded it.
    if (auto loaded = store_->load(*path); !loaded) return fail(loaded.error()), true;
    reply(json());
  } else if (command == "plugin:store|get") {
    auto key = string_arg(args, "key", command);
    if (!key) return fail(key.error()), true;
    // Null can mean that the key is not set or that null was stored under it.
    reply(store_->get(*key));
  } else if (command == "plugin:store|set") {
    auto key = string_arg(args, "key", command);
    if (!key) return fail(key.error()), true;
    // Any JSON value will do, null included, but the key "value" itself must be there.
    auto value = required(args, "value", command);
    if (!value) return fail(value.error()), true;
    store_->set(*key, **value);
    reply(json());
  } else if (command == "plugin:store|save") {
    if (auto saved = store_->save(); !saved) return fail(saved.error()), true;
    reply(json());

  // The secret store, for the page's two credentials.
  } else if (command.starts_with("plugin:secrets|")) {
    auto key = string_arg(args, "key", command);
    if (!key) return fail(key.error()), true;
    // Tested before the three commands part ways, so none of them reaches the keyring with another
    // name.
    if (!SecretStore::allowed_key(*key)) return fail("no secret named \"" + *key + "\" may be kept"), true;
    if (command == "plugin:secrets|get") {
      // The lambda keeps a copy of reply, because the reference passed to run_service may be gone
      // when the keyring answers.
      secrets_->get(*key, [reply](std::expected<std::optional<std::string>, std::string> got) {
        if (!got) return reply(std::unexpected(got.error()));
        // A secret that is not there becomes null, while a stored empty string stays an empty
        // string.
        reply(*got ? json(**got) : json());
      });
    } else if (command == "plugin:secrets|set") {
      auto value = string_arg(args, "value", command);
      if (!value) return fail(value.error()), true;
      secrets_->set(*key, *value, [reply](std::expected<void, std::string> done) {
        if (!done) return reply(std::unexpected(done.error()));
        reply(json());
      });
    } else {
      // Only delete is left: is_service_command lets through no other command with this prefix
      // than get, set and delete.
      secrets_->remove(*key, [reply](std::expected<void, std::string> done) {
        if (!done) return reply(std::unexpected(done.error()));
        reply(json());
      });
    }
  }
  return true;
}

}  // namespace voxalune::shell
