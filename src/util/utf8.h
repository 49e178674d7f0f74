#pragma once
// UTF-8 well-formedness as Unicode defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF.
#include <cstddef>
#include <string_view>

namespace voxalune::utf8 {

struct Step {
  std::size_t length;  // bytes taken: the whole character, or the maximal ill-formed subpart
  bool valid;
};

// One decoding step at text[i] (i < text.size()). An ill-formed step is where one U+FFFD goes.
Step step(std::string_view text, std::size_t i);

bool is_valid(std::string_view text);

}  // namespace voxalune::utf8
