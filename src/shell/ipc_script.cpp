/*
 * Builds the JavaScript that joins a page to the native side. A fixed script gives the page a
 * table of numbered callbacks and a way to post commands; the other functions turn native JSON
 * values into script text that defines the page's configuration or runs one of those callbacks by
 * its number.
 */
#include "shell/ipc_script.h"

namespace voxalune::shell {

// The script returns early if it already ran in this window, which keeps the callback table and
// avoids redefining a fixed property. A one-time callback leaves the table before it is called, so
// it cannot run again even if it throws. Stopped listeners are keyed by event and id with a NUL
// between, so "a1" with 2 and "a" with 12 stay apart.
std::string_view ipc_script() {
  // Replies of failed commands are rejected with the native text itself (not an Error), so that
  // String(rejection) is exactly that text.
  static constexpr std::string_view kScript = R"JS((function () {
  if (window.__VOXALUNE_IPC__) return;
  var callbacks = new Map();
  var stopped = new Set();
  var nextCallback = 1;
  function eventKey(event, eventId) { return String(event) + "\u0000" + String(eventId); }
  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, { fn: fn, once: once === true });
    return id;
  }
  function unregisterListener(event, eventId) { stopped.add(eventKey(event, eventId)); }
  function runCallback(id, arg) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (arg && typeof arg === "object" && "event" in arg && "id" in arg &&
        stopped.has(eventKey(arg.event, arg.id))) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(arg);
  }
  function invoke(cmd, args, options) {
    var message = { cmd: cmd, args: args === undefined ? {} : args };
    // The reply comes as JSON text: WebKit's own transfer of objects does not keep key order.
    return window.webkit.messageHandlers.voxalune.postMessage(message).then(function (text) {
      return JSON.parse(text);
    }, function (e) {
      throw (e && typeof e.message === "string") ? e.message : String(e);
    });
  }
  Object.defineProperty(window, "__VOXALUNE_IPC__", {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback,
                           unregisterListener: unregisterListener, runCallback: runCallback }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";
  return kScript;
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string page_config_script(const nlohmann::ordered_json& config) {
  std::string script = "Object.defineProperty(window, \"__VOXALUNE_CONFIG__\", {value: Object.freeze(";
  // Anything but an object, null included, becomes {}, so pages can read a property without
  // checking first.
  script += to_json_text(config.is_object() ? config : nlohmann::ordered_json::object());
  script += "), writable: false, configurable: false, enumerable: false});";
  return script;
}

std::string run_callback_script(std::uint64_t callback, const nlohmann::ordered_json& arg) {
  // The && guard makes the call do nothing in a document that lacks the IPC object. Callback 7
  // with {"a":1} ends in runCallback(7, {"a":1});
  std::string script = "window.__VOXALUNE_IPC__ && window.__VOXALUNE_IPC__.runCallback(";
  script += std::to_string(callback);
  script += ", ";
  script += to_json_text(arg);
  script += ");";
  return script;
}

}  // namespace voxalune::shell
