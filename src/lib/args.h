#pragma once
// Decoding of command arguments (camelCase keys of the page's argument object), with the
// refusal texts every command shares.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace voxalune::app::args {

using nlohmann::json;

// Required arguments: a missing key or a value of another JSON type is a refusal text.
std::expected<std::string, std::string> string(const json& args, std::string_view key, std::string_view command);
std::expected<bool, std::string> boolean(const json& args, std::string_view key, std::string_view command);
std::expected<std::uint64_t, std::string> unsigned_int(const json& args, std::string_view key, std::string_view command);
std::expected<json, std::string> any(const json& args, std::string_view key, std::string_view command);
// String or null: missing or null give none.
std::expected<std::optional<std::string>, std::string> optional_string(const json& args, std::string_view key,
                                                                       std::string_view command);

// "invalid args `KEY` for command `COMMAND`: CAUSE"
std::string refusal(std::string_view key, std::string_view command, std::string_view cause);
// The cause for a value of the wrong JSON type, e.g. "invalid type: number `1.5`, expected a string".
std::string type_mismatch(const json& value, std::string_view expected);

}  // namespace voxalune::app::args
