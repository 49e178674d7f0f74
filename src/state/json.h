#pragma once
// The JSON forms of the records: the writers (pretty for the files, compact for replies and
// events) and the strict readers of the settings and of the history list.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/state.h"

namespace voxalune::state {

// Appends text as a JSON string: quotation mark and backslash escaped, characters below U+0020
// as \b \f \n \r \t or \u00xx (lower-case hex), everything else unchanged in UTF-8. Bytes that
// are not valid UTF-8 are written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// The value as refusal texts name it: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// Writers. Pretty: two spaces per level, ": " between key and value, "[]" for an empty array,
// no line feed after the last bracket. Compact: no whitespace at all.
std::string settings_to_pretty_json(const Settings& settings);
std::string settings_to_compact_json(const Settings& settings);
std::string history_to_pretty_json(std::span<const TranscriptEntry> history);
std::string deep_link_auth_to_compact_json(const DeepLinkAuth& auth);

// One JSON value with nothing but white space after it; an object with a repeated key anywhere
// in it is rejected. For arguments that are read into records afterwards.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// Strict readers: a value that breaks a rule yields no record, only the error text.
// From text, a repeated key of the record itself (or of an enumeration object) rejects it; repeated
// keys inside the value of an unknown key are skipped with that value.
std::expected<Settings, std::string> settings_from_text(std::string_view text);
// From an already parsed value (an object by key, or an array by position).
std::expected<Settings, std::string> settings_from_value(const nlohmann::json& value);
std::expected<std::vector<TranscriptEntry>, std::string> history_from_text(std::string_view text);

}  // namespace voxalune::state
