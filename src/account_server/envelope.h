#pragma once
// The reply envelope {"success", "data", "message"} and the reading of JSON request bodies.
// A handler that meets bad input throws Failure; the route wrapper answers it as an error
// envelope with its status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace voxalune::account {

using nlohmann::json;
using nlohmann::ordered_json;

struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void fail(int status, std::string message);

// success true with the payload.
void send_data(httplib::Response& res, const ordered_json& data, int status = 200);
// success false with the message.
void send_error(httplib::Response& res, int status, std::string_view message);

// The body as a JSON object; an empty body counts as {}. Fails with 415 when a body is not sent
// as application/json (a page of another site can send text/plain without asking first), with
// 400 when it is not JSON, not an object or nested too deeply, and with 413 when it holds too
// many values: what a body may cost to read stays a small multiple of its size.
json object_body(const httplib::Request& req);

// Fields of a body. "Required" fails with 422 when the key is missing or null; every reader
// fails with 422 when the value has another type or breaks its limit. Lengths are counted in
// characters (code points) of the trimmed text for names, of the text as given otherwise.
std::string required_text(const json& body, std::string_view key, std::size_t max_length);
std::optional<std::string> optional_text(const json& body, std::string_view key, std::size_t max_length);
// A whole number from 0 to `max`.
std::int64_t required_count(const json& body, std::string_view key, std::int64_t max);
// A whole number from `min` to `max`.
std::optional<std::int64_t> optional_integer(const json& body, std::string_view key, std::int64_t min, std::int64_t max);
bool required_bool(const json& body, std::string_view key);

// An address of the form local@domain without white space.
bool plausible_email(std::string_view email);

// Text without the white space around it.
std::string trimmed(std::string_view text);
std::size_t character_count(std::string_view utf8);

}  // namespace voxalune::account
