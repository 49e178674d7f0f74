// The deep-link token on any URL: it stands in the URL as it was found, and its encoded form
// cannot end the exchange URL's query or break its request line.
#include "fuzz.h"
#include "lib/deep_link.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url = fuzz::text(data, size);
  auto token = app::parse_deep_link_token(url);
  if (!token) return 0;
  fuzz::check(url.find(*token) != std::string_view::npos, "the token is taken from the URL as it stands");
  for (unsigned char c : app::encode_query_value(*token)) {
    fuzz::check(c > 0x20 && c < 0x7F && c != '#' && c != ' ', "the encoded token holds only query characters");
  }
  return 0;
}
