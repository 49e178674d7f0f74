#pragma once
// Text helpers of the engine: Unicode white space, UTF-8 checks, and quoting a path for a
// message the way it is shown to the user.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxalune::stt {

// Strips Unicode White_Space at both ends (bytes that are not UTF-8 are never space).
std::string_view trim_space(std::string_view text);
// The words between runs of Unicode White_Space.
std::vector<std::string_view> split_space(std::string_view text);

bool is_utf8(std::string_view bytes);
// For text that is not UTF-8: "Invalid UTF-8 detected in a string from Whisper. Index: …"
// with the valid prefix length and, unless the bad sequence is cut off, its length.
std::optional<std::string> utf8_error(std::string_view bytes);

// The path in double quotes; backslash, quote and control characters escaped with a
// backslash, bytes that are not UTF-8 as \xHH.
std::string quoted(const std::filesystem::path& path);

}  // namespace voxalune::stt
