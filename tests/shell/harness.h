#pragma once
// Drives the real shell from a test: starts it without running the loop, iterates the default
// main context until a condition holds, and runs JavaScript in a window's page.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "shell/application.h"
#include "support/hang_limit.h"
#include "shell/web_window.h"

namespace voxalune::shell::testing {

// Iterates the default main context until done() holds or the deadline passes; returns done().
inline bool pump_until_deadline(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  // A steady tick, so that an iteration never sleeps past the deadline.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// Iterates the default main context until done() holds; returns done(). The limit only ends a
// wait for something that never comes, scaled for a busy machine (hang_limit).
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return pump_until_deadline(done, std::chrono::steady_clock::now() + voxalune::testing::hang_limit(limit));
}

// Lets the loop run for a while (for things that must NOT happen).
inline void pump_for(std::chrono::milliseconds span) {
  pump_until_deadline([] { return false; }, std::chrono::steady_clock::now() + span);
}

// The body of an async function run in the page; its result as JSON, or the thrown text.
inline std::expected<nlohmann::json, std::string> run_js(Application& app, std::string_view label,
                                                         const std::string& body,
                                                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  WebWindow* window = app.window(label);
  if (!window) return std::unexpected("no window " + std::string(label));
  auto result = std::make_shared<std::optional<std::expected<nlohmann::json, std::string>>>();
  window->call_async(body, [result](std::expected<nlohmann::json, std::string> r) { *result = std::move(r); });
  if (!pump_until([&] { return result->has_value(); }, limit)) return std::unexpected("timed out");
  return **result;
}

// invoke(cmd, args) from the page; the reply, or the rejection's String() value.
inline std::expected<nlohmann::json, std::string> invoke(Application& app, std::string_view label,
                                                         const std::string& command, const nlohmann::json& args,
                                                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::string body = "try { return {ok: await window.__VOXALUNE_IPC__.invoke(" + nlohmann::json(command).dump() +
                     ", " + args.dump() + ")}; } catch (e) { return {error: String(e), type: typeof e}; }";
  auto result = run_js(app, label, body, limit);
  if (!result) return std::unexpected("JS failed: " + result.error());
  if (result->contains("error")) {
    if ((*result)["type"] != "string") return std::unexpected("rejected with a non-string: " + result->dump());
    return std::unexpected((*result)["error"].get<std::string>());
  }
  return (*result)["ok"];
}

// Subscribes a window's page to the events, as the bridge does; every record it hears lands in
// window.__got as [event, payload].
inline std::expected<void, std::string> record_events(Application& app, std::string_view label,
                                                      const std::vector<std::string>& events) {
  const std::string body = "window.__got = window.__got || []; for (const event of " + nlohmann::json(events).dump() +
                           R"JS() {
    const handler = window.__VOXALUNE_IPC__.transformCallback(e => window.__got.push([e.event, e.payload]));
    await window.__VOXALUNE_IPC__.invoke('plugin:event|listen', {event, target: {kind: 'Any'}, handler});
  }
  return null;)JS";
  auto done = run_js(app, label, body);
  if (!done) return std::unexpected(done.error());
  return {};
}

// The records that record_events has kept, in order.
inline nlohmann::json recorded_events(Application& app, std::string_view label) {
  auto records = run_js(app, label, "return window.__got ?? [];");
  return records ? *records : nlohmann::json::array();
}

}  // namespace voxalune::shell::testing
