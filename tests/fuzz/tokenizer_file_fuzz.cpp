// Loading a tokenizer.json of any content: it loads or names its fault, and a tokenizer that
// loads encodes a few fixed texts (a chat marker, runs of spaces, accents, CJK) into ids that
// all decode again.
#include <string_view>

#include "fuzz.h"
#include "llm/tokenizer.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = llm::Tokenizer::from_json(fuzz::text(data, size));
  if (!loaded) {
    fuzz::check(!loaded.error().empty(), "a refused file names its fault");
    return 0;
  }
  for (std::string_view text : {"hello world", "<|im_end|> ab  ba\n\n", "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"}) {
    auto ids = loaded->encode(text);
    if (!ids) continue;
    fuzz::check(loaded->decode(*ids, /*skip_special=*/false).has_value(), "every id the tokenizer gives decodes");
  }
  return 0;
}
