// The page server's path rules on any request path: an answer is always one of the carried
// files, with a type.
#include "fuzz.h"
#include "pages/pages.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto page = pages::find_page(fuzz::text(data, size));
  if (!page) return 0;
  fuzz::check(!page->mime.empty(), "a served file has a type");
  return 0;
}
