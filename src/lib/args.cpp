#include "lib/args.h"

#include <sstream>

#include "state/json.h"

namespace voxalune::app::args {
namespace {

std::string missing(std::string_view key, std::string_view command) {
  std::string cause = "command ";
  cause.append(command).append(" missing required key ").append(key);
  return refusal(key, command, cause);
}

const json* find(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::string refusal(std::string_view key, std::string_view command, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return text;
}

std::string type_mismatch(const json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text.append(state::describe_json_value(value)).append(", expected ").append(expected);
  return text;
}

std::expected<std::string, std::string> string(const json& args, std::string_view key, std::string_view command) {
  const json* value = find(args, key);
  if (!value) return std::unexpected(missing(key, command));
  if (!value->is_string()) return std::unexpected(refusal(key, command, type_mismatch(*value, "a string")));
  return value->get<std::string>();
}

std::expected<bool, std::string> boolean(const json& args, std::string_view key, std::string_view command) {
  const json* value = find(args, key);
  if (!value) return std::unexpected(missing(key, command));
  if (!value->is_boolean()) return std::unexpected(refusal(key, command, type_mismatch(*value, "a boolean")));
  return value->get<bool>();
}

std::expected<std::uint64_t, std::string> unsigned_int(const json& args, std::string_view key,
                                                       std::string_view command) {
  const json* value = find(args, key);
  if (!value) return std::unexpected(missing(key, command));
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    // Parsed JSON holds non-negative integers as unsigned; a value built in code may not.
    if (value->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::unexpected(refusal(key, command, "invalid value: integer `" + value->dump() + "`, expected u64"));
  }
  return std::unexpected(refusal(key, command, type_mismatch(*value, "u64")));
}

std::expected<json, std::string> any(const json& args, std::string_view key, std::string_view command) {
  const json* value = find(args, key);
  if (!value) return std::unexpected(missing(key, command));
  return *value;
}

std::expected<std::optional<std::string>, std::string> optional_string(const json& args, std::string_view key,
                                                                       std::string_view command) {
  const json* value = find(args, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(refusal(key, command, type_mismatch(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace voxalune::app::args
