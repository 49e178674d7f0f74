#pragma once
// The fixed paragraphs that open the decoder's initial prompt, one per language.
#include <string_view>

namespace voxalune::stt {

// The primer for a language code (exact, case-sensitive); any other value gets the default.
std::string_view primer_for(std::string_view language);

}  // namespace voxalune::stt
