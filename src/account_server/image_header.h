#pragma once
// What an uploaded picture is, read from its own header without decoding it: JPEG, PNG, GIF or
// WebP, and its size in pixels (for a GIF, the largest extent of its screen and its frames).
#include <cstdint>
#include <optional>
#include <string_view>

namespace voxalune::account {

struct ImageHeader {
  const char* extension;
  const char* mime;
  std::uint32_t width;
  std::uint32_t height;
};

// None for anything else, for a header cut short, and for a size of zero.
std::optional<ImageHeader> read_image_header(std::string_view bytes);

}  // namespace voxalune::account
