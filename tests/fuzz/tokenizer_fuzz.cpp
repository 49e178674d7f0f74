// The tokenizer of the real Qwen-family tokenizer.json on any text: every id it gives decodes,
// and ASCII text (chat markers included, as nothing is skipped) decodes back to itself.
#include <algorithm>
#include <string>

#include "fuzz.h"
#include "llm/tokenizer.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const llm::Tokenizer tokenizer = [] {
    auto loaded = llm::Tokenizer::from_file(VOXALUNE_QWEN_TOKENIZER);
    fuzz::check(loaded.has_value(), "the Qwen-family tokenizer.json loads");
    return std::move(*loaded);
  }();
  const std::string_view text = fuzz::text(data, size);
  auto ids = tokenizer.encode(text);
  if (!ids) return 0;
  auto decoded = tokenizer.decode(*ids, /*skip_special=*/false);
  fuzz::check(decoded.has_value(), "every id the tokenizer gives decodes");
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) fuzz::check(*decoded == text, "ASCII text decodes back to itself");
  return 0;
}
