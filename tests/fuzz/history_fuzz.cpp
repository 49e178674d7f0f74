// The strict history reader on any text: a list it accepts comes back the same through the
// file's own form.
#include "fuzz.h"
#include "state/json.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto history = state::history_from_text(fuzz::text(data, size));
  if (!history) return 0;
  auto again = state::history_from_text(state::history_to_pretty_json(*history));
  fuzz::check(again.has_value(), "the written history reads back");
  fuzz::check(*again == *history, "the history survives a round trip");
  return 0;
}
