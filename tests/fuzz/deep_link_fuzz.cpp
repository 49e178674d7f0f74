// The deep-link token on any URL: it stands in the URL as it was found, and its encoded form
// cannot end the exchange URL's query, start another pair or break its request line, and it
// still means what the token meant.
#include <string>

#include "fuzz.h"
#include "lib/deep_link.h"

using namespace voxalune;

namespace {

void check_encoding(std::string_view token) {
  const std::string encoded = app::encode_query_value(token);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const unsigned char c = encoded[i];
    fuzz::check(c > 0x20 && c < 0x7F && c != '#', "the encoded token holds only query characters");
    fuzz::check(c != '&', "the encoded token keeps \"&\" encoded");
    if (c == '%') {
      fuzz::check(i + 2 < encoded.size() && fuzz::hex_digit(encoded[i + 1]) >= 0 &&
                      fuzz::hex_digit(encoded[i + 2]) >= 0,
                  "every \"%\" of the encoded token starts an escape");
    }
  }
  fuzz::check(fuzz::percent_decoded(encoded) == fuzz::percent_decoded(token),
              "the encoded token means what the token meant");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url = fuzz::text(data, size);
  // Any bytes as a token: the exchange takes whatever token it is given, and only this way does
  // a token hold the "&" that the URL's own pairs are split at.
  check_encoding(url);
  auto token = app::parse_deep_link_token(url);
  if (!token) return 0;
  fuzz::check(url.find(*token) != std::string_view::npos, "the token is taken from the URL as it stands");
  check_encoding(*token);
  return 0;
}
