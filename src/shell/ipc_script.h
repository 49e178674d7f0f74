#pragma once
// The page side of the shell's IPC: the script placed in every page of ours before the page's
// own scripts run, and the JavaScript by which the native side calls a page's callback.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace voxalune::shell {

// The name of the script message handler that pages post to.
inline constexpr const char* kMessageHandler = "voxalune";

// Defines window.__VOXALUNE_IPC__ (invoke, transformCallback, unregisterListener, runCallback).
std::string_view ipc_script();

// Defines window.__VOXALUNE_CONFIG__, the running program's values for the page (its account
// service's address: apiBase), frozen and fixed before any page script runs.
std::string page_config_script(const nlohmann::ordered_json& config);

// window.__VOXALUNE_IPC__.runCallback(CALLBACK, ARG), safe for any JSON value.
std::string run_callback_script(std::uint64_t callback, const nlohmann::ordered_json& arg);

// JSON text for any value, invalid UTF-8 in strings replaced rather than thrown on.
std::string to_json_text(const nlohmann::ordered_json& value);

}  // namespace voxalune::shell
