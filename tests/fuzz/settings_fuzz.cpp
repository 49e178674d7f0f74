// The strict settings reader on any text: a record it accepts comes back the same through the
// file's own form.
#include "fuzz.h"
#include "state/json.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto settings = state::settings_from_text(fuzz::text(data, size));
  if (!settings) return 0;
  auto again = state::settings_from_text(state::settings_to_pretty_json(*settings));
  fuzz::check(again.has_value(), "the written settings read back");
  fuzz::check(*again == *settings, "the settings survive a round trip");
  return 0;
}
