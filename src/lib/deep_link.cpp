#include "lib/deep_link.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "lib/account_service.h"
#include "lib/commands.h"
#include "lib/hooks.h"
#include "util/log.h"

namespace voxalune::app {
namespace {

using nlohmann::ordered_json;

std::shared_ptr<spdlog::logger> logger() { return log::get("voxalune_lib"); }

// Plain comparisons accept a negative char, for which std::isxdigit is undefined.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986 query characters: unreserved, sub-delims but "&" (it would start another pair),
// ":", "@", "/", "?".
bool stays_in_query(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/': case '?':
      return true;
    default:
      return false;
  }
}

std::string string_member(const nlohmann::json& data, const char* key) {
  if (!data.is_object()) return {};
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An integer that fits a signed 64-bit value; anything else (a fraction, a larger number, a
// string, nothing) is 0.
std::int64_t user_id_member(const nlohmann::json& data) {
  if (!data.is_object()) return 0;
  auto it = data.find("userId");
  if (it == data.end()) return 0;
  // Tested before the signed case because is_number_integer is also true for unsigned numbers.
  // 9223372036854775808, one above the signed maximum, gives 0 here instead of wrapping to a
  // negative id.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// What stands in a logged link where a part of it might be a secret.
constexpr std::string_view kHidden = "[hidden]";

// A piece of the link's own text: hidden when it is long enough to be a token or carries user
// information ("name:secret@host").
std::string loggable_piece(std::string_view piece) {
  constexpr std::size_t kTokenLength = 16;
  if (const auto at = piece.rfind('@'); at != std::string_view::npos)
    return std::string(kHidden) + "@" + loggable_piece(piece.substr(at + 1));
  if (piece.size() >= kTokenLength) return std::string(kHidden);
  return std::string(piece);
}

// The link for the log: its scheme, its short path pieces and its query's keys, with every
// query value, the fragment and any long or user-information piece hidden.
std::string loggable_link(std::string_view url) {
  const std::size_t colon = url.find(':');
  const std::size_t path_end = std::min(url.find_first_of("?#"), url.size());
  std::string out;
  std::size_t at = 0;
  if (colon != std::string_view::npos && colon < path_end) {
    out = std::string(url.substr(0, colon + 1));
    at = colon + 1;
  }
  for (std::string_view path = url.substr(at, path_end - at);;) {
    const std::size_t slash = path.find('/');
    out += loggable_piece(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    out += '/';
    path.remove_prefix(slash + 1);
  }
  const std::size_t fragment = std::min(url.find('#'), url.size());
  if (path_end < fragment) {
    out += '?';
    for (std::string_view query = url.substr(path_end + 1, fragment - path_end - 1);;) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      const std::size_t equals = pair.find('=');
      out += loggable_piece(pair.substr(0, equals));
      if (equals != std::string_view::npos) out += "=" + std::string(kHidden);
      if (amp == std::string_view::npos) break;
      out += '&';
      query.remove_prefix(amp + 1);
    }
  }
  if (fragment + 1 < url.size()) out += "#" + std::string(kHidden);
  return out;
}

CommandResult get_pending_deep_link(const AppHandle& app, const nlohmann::json&) {
  // Copies the record, so the JSON is built after the lock is released. Reading does not clear it.
  std::optional<state::DeepLinkAuth> pending = app->state->lock()->pending_deep_link;
  if (!pending) return ordered_json(nullptr);
  return deep_link_auth_json(*pending);
}

CommandResult clear_pending_deep_link(const AppHandle& app, const nlohmann::json&) {
  app->state->lock()->pending_deep_link.reset();
  return ordered_json(nullptr);
}

}  // namespace

std::optional<std::string> parse_deep_link_token(std::string_view url) {
  // The query: after the first "?", up to the next one.
  const auto question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  // Without a second "?" find gives npos and substr keeps the whole rest.
  query = query.substr(0, query.find('?'));
  // The first pair whose key is exactly "token".
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    // Without "=" equals is npos and the whole pair is compared, so a bare "token" matches and
    // ends the search with none, even if a later pair has a value. For "?a=1&token=b=c" the second
    // pass splits at the first "=" and returns "b=c"; "token=" returns an empty string, not none.
    if (pair.substr(0, equals) == "token") {
      if (equals == std::string_view::npos) return std::nullopt;
      return std::string(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string encode_query_value(std::string_view token) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    // An existing escape is kept so that it is not encoded twice: "%2F" stays, while "50%" becomes
    // "50%25". The length test comes first and keeps both look-aheads inside the token.
    if (stays_in_query(c) || (c == '%' && i + 2 < token.size() && is_hex(token[i + 1]) && is_hex(token[i + 2]))) {
      out += c;
      continue;
    }
    // Unsigned, because a negative char would give a negative index into kHex. Byte 0xC3 splits
    // into 12 and 3, giving "%C3".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

std::expected<state::DeepLinkAuth, std::string> consume_deep_link_token(std::string_view api_base_url,
                                                                        std::string_view token) {
  // The request, and the body read as JSON whatever the status.
  const std::string url =
      account_url(api_base_url, "/auth/deep-link/consume?token=") + encode_query_value(token);
  auto body = account_get(url, {{"Accept", "application/json"}});
  if (!body) return std::unexpected(body.error());

  // Only the JSON value true counts as success.
  const auto success = body->is_object() ? body->find("success") : body->end();
  // is_boolean must precede get, which throws on another type such as the string "true".
  if (body->is_object() && success != body->end() && success->is_boolean() && success->get<bool>()) {
    // A missing "data" becomes null, from which the helpers read empty strings and user id 0.
    const nlohmann::json data = body->contains("data") ? (*body)["data"] : nlohmann::json();
    state::DeepLinkAuth auth;
    auth.token = string_member(data, "token");
    auth.user_id = user_id_member(data);
    auth.name = string_member(data, "name");
    auth.email = string_member(data, "email");
    return auth;
  }
  if (body->is_object()) {
    auto message = body->find("message");
    if (message != body->end() && message->is_string()) return std::unexpected(message->get<std::string>());
  }
  return std::unexpected("Failed");
}

void handle_deep_link_url(const AppHandle& app, const std::string& url) {
  auto token = parse_deep_link_token(url);
  if (!token) {
    // A link that carries its token another way ("Token=", a path piece) must not log it.
    logger()->warn("Deep link missing token: {}", loggable_link(url));
    return;
  }
  auto auth = consume_deep_link_token(app->api_base_url, *token);
  if (!auth) {
    logger()->error("Deep-link consume failed: {}", auth.error());
    return;
  }
  logger()->info("Deep-link login success for user_id={}", auth->user_id);
  app->state->lock()->pending_deep_link = *auth;
  app->shell().emit("deep-link-login", deep_link_auth_json(*auth));
  [[maybe_unused]] auto queued = app->shell().run_on_main([app] {
    [[maybe_unused]] auto shown = app->shell().show_window("main");
    [[maybe_unused]] auto focused = app->shell().focus_window("main");
  });
}

void subscribe_deep_links(const AppHandle& app) {
  if (!app->platform.deep_links) return;
  // The subscription holds a weak handle so that it does not keep the application alive; a URL
  // arriving after its end is dropped. The task holds a strong one until it finishes.
  std::weak_ptr<App> weak = app;
  app->platform.deep_links->subscribe([weak](const std::string& url) {
    if (auto app = weak.lock()) app->tasks->spawn([app, url] { handle_deep_link_url(app, url); });
  });
}

ordered_json deep_link_auth_json(const state::DeepLinkAuth& auth) {
  // An ordered object keeps insertion order, where the plain json type would sort the keys.
  ordered_json value = ordered_json::object();
  value["token"] = auth.token;
  value["user_id"] = auth.user_id;
  value["name"] = auth.name;
  value["email"] = auth.email;
  return value;
}

void add_deep_link_commands(CommandTable& table) {
  table.add("get_pending_deep_link", CommandKind::Sync, get_pending_deep_link);
  table.add("clear_pending_deep_link", CommandKind::Sync, clear_pending_deep_link);
}

}  // namespace voxalune::app
