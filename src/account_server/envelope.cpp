/*
 * Turns HTTP request bodies into checked values and writes the JSON replies. object_body parses
 * the body into an object, and the field readers then take typed values out of it by key. Whatever
 * they refuse goes through fail, which throws a Failure with a status and message, so a reader
 * that returns has accepted its field. A key holding null is treated like an absent one
 * throughout.
 */
#include "account_server/envelope.h"

#include <cctype>
#include <cstdint>

namespace voxalune::account {

namespace {

// With the replace handler, invalid UTF-8 in a value becomes the replacement character; the
// default handler would throw while the reply is being written.
std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

// The pointer refers into body, so it must not outlive it.
const json* member(const json& body, std::string_view key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string name_of(std::string_view key) {
  std::string name(key);
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

[[noreturn]] void required(std::string_view key) { fail(422, "The " + name_of(key) + " field is required."); }

// Any whole number that fits 64 bits.
std::optional<std::int64_t> integer(const json& body, std::string_view key) {
  const json* value = member(body, key);
  if (!value) return std::nullopt;
  // An unsigned number also counts as an integer, so 9223372036854775808 would pass the type test
  // and wrap to a negative value in the conversion below.
  bool too_large = value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX);
  if (!value->is_number_integer() || too_large) fail(422, "The " + name_of(key) + " must be an integer.");
  return value->get<std::int64_t>();
}

// Enough for any body the pages send (a few dozen values, a few levels deep).
constexpr int kMaxBodyDepth = 64;
// Containers count as well as scalars, keys do not: {"a":[1,2]} makes four.
constexpr std::size_t kMaxBodyValues = 10000;

// "application/json", with or without parameters such as "; charset=utf-8".
bool is_json_type(std::string_view content_type) {
  std::string type = trimmed(content_type.substr(0, content_type.find(';')));
  for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json";
}

}  // namespace

void fail(int status, std::string message) { throw Failure{status, std::move(message)}; }

void send_data(httplib::Response& res, const ordered_json& data, int status) {
  res.status = status;
  res.set_content(dump(ordered_json{{"success", true}, {"data", data}}), "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_content(dump(ordered_json{{"success", false}, {"data", nullptr}, {"message", message}}), "application/json");
}

json object_body(const httplib::Request& req) {
  // An empty body needs no content type; required fields are then reported as missing by their
  // readers.
  if (req.body.empty()) return json::object();
  if (!is_json_type(req.get_header_value("Content-Type")))
    fail(415, "The request body must be sent as application/json.");
  // Checked while parsing, so that a bomb is refused before it is built.
  std::size_t values = 0;
  json::parser_callback_t limits = [&values](int depth, json::parse_event_t event, json&) {
    if (event == json::parse_event_t::key || event == json::parse_event_t::object_end ||
        event == json::parse_event_t::array_end)
      return true;
    if (++values > kMaxBodyValues) fail(413, "The request body has too many values.");
    // The outermost container has depth 0, so 64 levels pass and the 65th is refused. Scalars
    // inside the 64th level report depth 64, which is why they are exempt.
    if (depth >= kMaxBodyDepth && event != json::parse_event_t::value) fail(400, "The request body is nested too deeply.");
    return true;
  };
  // The last argument makes a syntax error yield a discarded value instead of an exception; a
  // Failure thrown by the callback still passes through.
  json body = json::parse(req.body, limits, false);
  if (body.is_discarded()) fail(400, "The request body is not valid JSON.");
  if (!body.is_object()) fail(400, "The request body must be a JSON object.");
  return body;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

bool plausible_email(std::string_view email) {
  auto at = email.find('@');
  // Something must stand on both sides of the @, but no dot is asked for: "a@b" passes.
  if (at == std::string_view::npos || at == 0 || at + 1 == email.size()) return false;
  if (email.find('@', at + 1) != std::string_view::npos) return false;
  return email.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::size_t character_count(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::optional<std::string> optional_text(const json& body, std::string_view key, std::size_t max_length) {
  const json* value = member(body, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(422, "The " + name_of(key) + " must be a string.");
  const auto& text = value->get_ref<const std::string&>();
  if (character_count(text) > max_length)
    fail(422, "The " + name_of(key) + " must not be greater than " + std::to_string(max_length) + " characters.");
  return text;
}

std::string required_text(const json& body, std::string_view key, std::size_t max_length) {
  auto text = optional_text(body, key, max_length);
  // Text of nothing but whitespace counts as missing, yet accepted text is returned untrimmed,
  // with its outer spaces.
  if (!text || trimmed(*text).empty()) required(key);
  return *text;
}

std::optional<std::int64_t> optional_integer(const json& body, std::string_view key, std::int64_t min, std::int64_t max) {
  auto value = integer(body, key);
  // Both bounds are inclusive, and an absent value skips the range check.
  if (value && (*value < min || *value > max))
    fail(422, "The " + name_of(key) + " must be between " + std::to_string(min) + " and " + std::to_string(max) + ".");
  return value;
}

std::int64_t required_count(const json& body, std::string_view key, std::int64_t max) {
  auto value = integer(body, key);
  // required never returns, so the value can be dereferenced below.
  if (!value) required(key);
  if (*value < 0) fail(422, "The " + name_of(key) + " must be at least 0.");
  if (*value > max) fail(422, "The " + name_of(key) + " must not be greater than " + std::to_string(max) + ".");
  return *value;
}

bool required_bool(const json& body, std::string_view key) {
  const json* value = member(body, key);
  if (!value) required(key);
  // Nothing is converted: 0, 1 and "true" are all refused.
  if (!value->is_boolean()) fail(422, "The " + name_of(key) + " field must be true or false.");
  return value->get<bool>();
}

}  // namespace voxalune::account
