#pragma once
// Deep-link sign-in: a "voxalune:" URL carrying a token in its query is exchanged with the
// account service for the account's sign-in record, which stays pending until the main page
// takes it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app.h"
#include "state/state.h"

namespace voxalune::app {

// The value of the query's first pair named exactly "token" (the query runs from the first
// "?" to the next one), as it stands in the URL: no percent-decoding, "#" and "=" kept. None
// without a query, without such a pair, or when that pair has no "=".
std::optional<std::string> parse_deep_link_token(std::string_view url);

// The token as it goes into the exchange URL: every character that may stand in a URL query
// stays as it is ("%XX" escapes included); anything else ("#", spaces, controls, bytes above
// 0x7E, a "%" not followed by two hex digits, ...) is percent-encoded, so the token cannot end
// the query or break the request line.
std::string encode_query_value(std::string_view token);

// Exchanges the token at the account service (base URL of the service) for the sign-in record,
// or the error text: the HTTP client's, the envelope's message, or "Failed".
std::expected<state::DeepLinkAuth, std::string> consume_deep_link_token(std::string_view api_base_url,
                                                                        std::string_view token);

// The whole handling of one announced URL; never fails outward.
void handle_deep_link_url(const AppHandle& app, const std::string& url);

// At start-up: every URL the deep-link service announces goes to handle_deep_link_url, each in
// a task of its own.
void subscribe_deep_links(const AppHandle& app);

// The record's JSON form: token, user_id, name, email, in this order.
nlohmann::ordered_json deep_link_auth_json(const state::DeepLinkAuth& auth);

}  // namespace voxalune::app
