#pragma once
// Text helpers shared by the engines and the application: Unicode white space (the White_Space
// property; bytes that are not UTF-8 are never space) and quoting text for a message or a log.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace voxalune::text {

// The text without White_Space at either end.
std::string_view trim_white_space(std::string_view text);
// The words between runs of White_Space.
std::vector<std::string_view> split_white_space(std::string_view text);
std::size_t count_words(std::string_view text);
// The text in double quotes: quote and backslash escaped, \0 \t \r \n, other control and format
// characters as \u{hex}, bytes that are not UTF-8 as \xHH.
std::string quoted(std::string_view text);

}  // namespace voxalune::text
