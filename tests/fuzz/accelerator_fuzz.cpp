// The accelerator parser on any text: an accepted one parses again from its canonical form to
// the same key and modifiers.
#include "fuzz.h"
#include "hotkeys/accelerator.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto accelerator = hotkeys::parse_accelerator(fuzz::text(data, size));
  if (!accelerator) return 0;
  auto again = hotkeys::parse_accelerator(accelerator->canonical());
  fuzz::check(again.has_value(), "the canonical form parses");
  fuzz::check(*again == *accelerator, "the canonical form names the same accelerator");
  fuzz::check(again->canonical() == accelerator->canonical(), "the canonical form is stable");
  return 0;
}
