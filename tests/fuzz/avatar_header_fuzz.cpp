// The avatar picture's header on any bytes: it answers, and what it accepts starts with its
// format's signature and has a size of at least one pixel each way.
#include <string_view>

#include "account_server/image_header.h"
#include "fuzz.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  auto header = account::read_image_header(bytes);
  if (!header) return 0;
  fuzz::check(header->width > 0 && header->height > 0, "an accepted picture has a size");
  const std::string_view extension = header->extension;
  const bool signed_as_it =
      (extension == "png" && bytes.starts_with("\x89PNG\r\n\x1A\n")) || (extension == "jpg" && bytes.starts_with("\xFF\xD8\xFF")) ||
      (extension == "gif" && bytes.starts_with("GIF8")) || (extension == "webp" && bytes.starts_with("RIFF"));
  fuzz::check(signed_as_it, "an accepted picture starts with its format's signature");
  return 0;
}
