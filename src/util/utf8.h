#pragma once
// UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
// Ill-formed input is read in maximal subparts, each standing for one U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace voxalune::utf8 {

struct Step {
  std::size_t length;      // bytes taken: the whole character, or the maximal ill-formed subpart
  bool valid;
  char32_t code = 0;       // the code point, when valid
  bool cut_short = false;  // ill-formed only because the text ends inside the character
};

// One decoding step at text[i] (i < text.size()).
Step step(std::string_view text, std::size_t i);

bool is_valid(std::string_view text);
// The text with each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy(std::string_view bytes);
// Appends the encoding of a code point (at most U+10FFFF, not a surrogate).
void append(std::string& out, char32_t code);

}  // namespace voxalune::utf8
