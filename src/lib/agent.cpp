#include "lib/agent.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "lib/args.h"
#include "lib/commands.h"
#include "lib/debug_log.h"
#include "lib/persistence.h"
#include "net/http.h"
#include "util/text.h"
#include "util/unix_time.h"

namespace voxalune::app {
namespace {

using nlohmann::ordered_json;

// Compact JSON; a text that is not valid UTF-8 cannot come out of the parser, but nothing
// here may throw over it either.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "401 Unauthorized": the code and its standard reason phrase.
std::string status_text(long status) {
  std::string_view reason = net::canonical_reason(status);
  return std::to_string(status) + " " + std::string(reason.empty() ? "<unknown status code>" : reason);
}

// What stands in a logged or returned text wherever the API key stood.
constexpr std::string_view kKeyMark = "[api key]";

// The text with every occurrence of the key, as it stands and as JSON writes it, replaced by
// the mark: a service may echo the key in its body, its error message or its answer. One pass
// over the original text, so that a short key never rewrites the letters of a mark already set.
std::string without_key(std::string_view text, std::string_view api_key) {
  if (api_key.empty()) return std::string(text);
  const std::string quoted = compact(std::string(api_key));
  std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
  // The longer form first: where both match at one place, the whole of it is the key.
  std::string_view first = api_key, second = escaped;
  if (second.size() > first.size()) std::swap(first, second);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(first) || rest.starts_with(second)) {
      out += kKeyMark;
      at += rest.starts_with(first) ? first.size() : second.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

// The URL without the user information of its authority ("http://user:secret@host/" →
// "http://host/"), for the log.
std::string without_user_info(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t host_start = scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", host_start), url.size());
  const std::size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < host_start) return std::string(url);
  return std::string(url.substr(0, host_start)) + std::string(url.substr(at + 1));
}

CommandResult set_agent_mode(const AppHandle& app, const nlohmann::json& args) {
  auto enabled = args::boolean(args, "enabled", "set_agent_mode");
  if (!enabled) return std::unexpected(enabled.error());
  {
    auto locked = app->state->lock();
    locked->agent_mode = *enabled;
    dlog(std::string("set_agent_mode: agent_mode=") + (*enabled ? "true" : "false"));
  }
  return ordered_json(nullptr);
}

CommandResult emit_agent_thinking(const AppHandle& app, const nlohmann::json& args) {
  auto label = args::optional_string(args, "label", "emit_agent_thinking");
  if (!label) return std::unexpected(label.error());

  dlog("emit_agent_thinking: label=" + (*label ? "Some(" + text::quoted(**label) + ")" : std::string("None")));
  // A missing overlay and a failed request look alike here: neither writes its line.
  if (*label) {
    if (app->shell().show_window("overlay")) dlog("emit_agent_thinking: overlay shown");
  } else {
    if (app->shell().hide_window("overlay")) dlog("emit_agent_thinking: overlay hidden");
  }
  nlohmann::json payload = nlohmann::json::object();
  payload["label"] = *label ? nlohmann::json(**label) : nlohmann::json(nullptr);
  app->shell().emit("agent-thinking", payload);
  return ordered_json(nullptr);
}

CommandResult call_agent_api(const AppHandle&, const nlohmann::json& args) {
  auto endpoint = args::string(args, "endpoint", "call_agent_api");
  if (!endpoint) return std::unexpected(endpoint.error());
  auto api_key = args::string(args, "apiKey", "call_agent_api");
  if (!api_key) return std::unexpected(api_key.error());
  auto model = args::string(args, "model", "call_agent_api");
  if (!model) return std::unexpected(model.error());
  auto messages = args::any(args, "messages", "call_agent_api");
  if (!messages) return std::unexpected(messages.error());

  auto answer = call_chat_completion(*endpoint, *api_key, *model, *messages);
  if (!answer) return std::unexpected(answer.error());
  return ordered_json(*answer);
}

CommandResult save_agent_response(const AppHandle& app, const nlohmann::json& args) {
  auto text = args::string(args, "text", "save_agent_response");
  if (!text) return std::unexpected(text.error());

  state::TranscriptEntry entry;
  entry.text = *text;
  entry.timestamp = unix_seconds();
  const std::size_t words = text::count_words(*text);
  entry.word_count = static_cast<std::uint32_t>(std::min<std::size_t>(words, std::numeric_limits<std::uint32_t>::max()));
  entry.processing_ms = std::nullopt;
  entry.is_agent_response = true;
  add_to_history(*app->state, std::move(entry));
  dlog("save_agent_response: stored " + text::quoted(*text));
  return ordered_json(nullptr);
}

}  // namespace

std::string chat_completions_url(std::string_view endpoint) {
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  std::string url(endpoint);
  url += "/chat/completions";
  return url;
}

std::string chat_completion_body(const nlohmann::json& messages, std::string_view model) {
  ordered_json body = ordered_json::object();
  body["max_tokens"] = 2048;
  // Through the sorted form, so that every object inside comes out in alphabetical key order.
  body["messages"] = ordered_json(nlohmann::json(messages));
  body["model"] = std::string(model);
  return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::expected<std::string, std::string> call_chat_completion(std::string_view endpoint, std::string_view api_key,
                                                              std::string_view model,
                                                              const nlohmann::json& messages) {
  // Nothing logged or handed back carries the key.
  const auto log = [api_key](const std::string& line) { dlog(without_key(line, api_key)); };
  const auto fail = [&](const std::string& error) -> std::expected<std::string, std::string> {
    std::string text = without_key(error, api_key);
    dlog("AGENT API ERROR: " + text);
    return std::unexpected(std::move(text));
  };

  const std::string url = chat_completions_url(endpoint);
  log("AGENT API: calling url=" + without_user_info(url) + " model=" + std::string(model));
  log("AGENT API: messages=" + compact(messages));
  net::Request request{"POST", url,
                       {{"Authorization", "Bearer " + std::string(api_key)}, {"Content-Type", "application/json"}},
                       chat_completion_body(messages, model)};
  // The response has arrived once its head is known; a body cut short after that is a
  // failure to read the body, not to send the request.
  std::optional<long> status;
  std::string response_body;
  const net::StreamHandlers handlers{[&](const net::Head& head) {
                                       status = head.status;
                                       return true;
                                     },
                                     [&](std::string_view chunk) {
                                       response_body.append(chunk);
                                       return true;
                                     }};
  auto response = net::fetch_stream(request, handlers);
  if (!status) return fail("Network error: " + response.error());
  log("AGENT API: response status=" + status_text(*status));
  if (!response) return fail("Response parse error: " + response.error());
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(response_body);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("Response parse error: ") + e.what());
  }
  const std::string body_text = compact(body);
  log("AGENT API: response body=" + body_text);
  if (*status >= 200 && *status <= 299) {
    const nlohmann::json* content = nullptr;
    if (body.is_object()) {
      auto choices = body.find("choices");
      if (choices != body.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
        auto message = choices->front().find("message");
        if (message != choices->front().end() && message->is_object()) {
          auto found = message->find("content");
          if (found != message->end() && found->is_string()) content = &*found;
        }
      }
    }
    if (!content) return fail("Empty response from API — full body: " + body_text);
    // The page types, logs and stores the answer: an echoed key is marked in it too.
    std::string answer = without_key(text::trim_white_space(content->get_ref<const std::string&>()), api_key);
    dlog("AGENT API SUCCESS: content=" + answer);
    return answer;
  }
  std::string service_message = body_text;
  if (body.is_object()) {
    auto error = body.find("error");
    if (error != body.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) service_message = message->get<std::string>();
    }
  }
  return fail("API error " + status_text(*status) + ": " + service_message);
}


void add_agent_commands(CommandTable& table) {
  table.add("set_agent_mode", CommandKind::Sync, set_agent_mode);
  table.add("emit_agent_thinking", CommandKind::Sync, emit_agent_thinking);
  table.add("call_agent_api", CommandKind::Async, call_agent_api);
  table.add("save_agent_response", CommandKind::Sync, save_agent_response);
}

}  // namespace voxalune::app
