// The rule-based cleanup on any text (the first byte picks the tone): it never fails, and its
// output is valid UTF-8 whatever came in.
#include "api/cleanup.h"
#include "fuzz.h"
#include "util/utf8.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kTones[] = {"neutral", "formal", "professional", "casual"};
  const std::string_view tone = kTones[data[0] % 4];
  const std::string cleaned = cleanup::local_cleanup(fuzz::text(data + 1, size - 1), tone);
  fuzz::check(utf8::is_valid(cleaned), "the cleaned text is valid UTF-8");
  return 0;
}
