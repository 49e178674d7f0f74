#pragma once
// The native side's calls to the account service: GET requests under its base URL whose reply
// body is read as JSON, whatever the status (the envelope with success, data and message).
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/http.h"

namespace voxalune::app {

// The base URL followed by the path ("/app/models").
std::string account_url(std::string_view base_url, std::string_view path);

// Sends the GET with exactly these headers and parses the whole body. The error is the HTTP
// client's text: for a failed request, or "error decoding response body: ..." for a body that
// is not one JSON value.
std::expected<nlohmann::json, std::string> account_get(const std::string& url, const net::Headers& headers = {});

// "error decoding response body: " and the parser's message.
std::string body_not_json_error(std::string_view cause);

}  // namespace voxalune::app
