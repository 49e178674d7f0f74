#pragma once
// The agent call: agent mode, the overlay's "thinking" label, one chat-completion request to
// the service the user configured, and the answer kept in the history.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace voxalune::app {

// The endpoint without its trailing "/" characters, followed by "/chat/completions".
std::string chat_completions_url(std::string_view endpoint);

// The request body: max_tokens 2048, the messages (their object keys in alphabetical order),
// the model; compact, in this key order.
std::string chat_completion_body(const nlohmann::json& messages, std::string_view model);

// Sends the request and reads the answer, writing the debug-log lines; the API key goes only
// into the Authorization header: wherever the service echoes it (the answer included), "[api key]"
// stands instead. The error is the text the page gets.
std::expected<std::string, std::string> call_chat_completion(std::string_view endpoint, std::string_view api_key,
                                                              std::string_view model,
                                                              const nlohmann::json& messages);

}  // namespace voxalune::app
