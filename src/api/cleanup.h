#pragma once
// Rule-based tidying of a raw transcript before it is rewritten or delivered.
#include <string>
#include <string_view>

namespace voxalune::cleanup {

// Drops hesitations and fillers, expands casual contractions for the tones "formal" and
// "professional", fixes the pronoun "i", collapses doubled spaces and commas, capitalises
// sentences and ends Latin-script text with a full stop ("neutral", "formal", "professional").
// Pure and reentrant; never fails. Ill-formed UTF-8 in `text` is read as U+FFFD.
std::string local_cleanup(std::string_view text, std::string_view tone);

}  // namespace voxalune::cleanup
