#pragma once
// The speech engine's UTF-8 check of whisper.cpp's output, in the words the user is shown.
#include <optional>
#include <string>
#include <string_view>

namespace voxalune::stt {

// For text that is not UTF-8: "Invalid UTF-8 detected in a string from Whisper. Index: …"
// with the valid prefix length and, unless the bad sequence is cut off, its length.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace voxalune::stt
