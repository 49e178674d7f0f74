#include "account_server/image_header.h"

#include <algorithm>

namespace voxalune::account {

namespace {

// Bytes at an offset; zero past the end (callers check the size they need first).
struct Bytes {
  std::string_view data;

  bool has(std::size_t offset, std::size_t count) const { return offset <= data.size() && count <= data.size() - offset; }
  std::uint32_t u8(std::size_t at) const { return has(at, 1) ? static_cast<unsigned char>(data[at]) : 0; }
  std::uint32_t be16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
  std::uint32_t le16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
  std::uint32_t le24(std::size_t at) const { return le16(at) | u8(at + 2) << 16; }
  std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
  std::uint32_t le32(std::size_t at) const { return le16(at) | le16(at + 2) << 16; }
  bool text_at(std::size_t at, std::string_view text) const { return has(at, text.size()) && data.substr(at, text.size()) == text; }
};

std::optional<ImageHeader> sized(const char* extension, const char* mime, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImageHeader{extension, mime, width, height};
}

// The first chunk is IHDR: width and height, big-endian.
std::optional<ImageHeader> png(Bytes in) {
  if (!in.has(0, 24) || !in.text_at(12, "IHDR")) return std::nullopt;
  return sized("png", "image/png", in.be32(16), in.be32(20));
}

// The size is in the first start-of-frame segment; the segments before it are skipped by their lengths.
std::optional<ImageHeader> jpeg(Bytes in) {
  std::size_t at = 2;
  while (in.has(at, 2)) {
    if (in.u8(at) != 0xFF) return std::nullopt;
    std::uint32_t marker = in.u8(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA || !in.has(at + 2, 2)) return std::nullopt;  // image data before any frame
    std::uint32_t length = in.be16(at + 2);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || !in.has(at + 4, 5)) return std::nullopt;
      return sized("jpg", "image/jpeg", in.be16(at + 7), in.be16(at + 5));
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

// The logical screen, widened by any frame that reaches beyond it (decoders make room for it).
std::optional<ImageHeader> gif(Bytes in) {
  if (!in.has(0, 13)) return std::nullopt;
  std::uint32_t width = in.le16(6);
  std::uint32_t height = in.le16(8);
  auto color_table = [](std::uint32_t flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
  std::size_t at = 13 + color_table(in.u8(10));
  // Data sub-blocks: a length byte each, ended by a zero; false when cut short.
  auto skip_sub_blocks = [&in, &at] {
    while (in.has(at, 1)) {
      std::size_t length = in.u8(at);
      at += 1 + length;
      if (length == 0) return true;
    }
    return false;
  };
  while (in.has(at, 1)) {
    std::uint32_t block = in.u8(at);
    if (block == 0x3B) break;  // trailer
    if (block == 0x21) {       // extension: label, then sub-blocks
      at += 2;
      if (!skip_sub_blocks()) break;
    } else if (block == 0x2C) {  // frame: position, size, flags, colour table, code size, data
      if (!in.has(at, 10)) break;
      width = std::max(width, in.le16(at + 1) + in.le16(at + 5));
      height = std::max(height, in.le16(at + 3) + in.le16(at + 7));
      at += 10 + color_table(in.u8(at + 9)) + 1;
      if (!skip_sub_blocks()) break;
    } else {
      break;
    }
  }
  return sized("gif", "image/gif", width, height);
}

// Lossy (VP8), lossless (VP8L) or extended (VP8X, the canvas) in the first chunk.
std::optional<ImageHeader> webp(Bytes in) {
  if (in.text_at(12, "VP8 ")) {
    if (!in.has(20, 10) || in.u8(23) != 0x9D || in.u8(24) != 0x01 || in.u8(25) != 0x2A) return std::nullopt;
    return sized("webp", "image/webp", in.le16(26) & 0x3FFF, in.le16(28) & 0x3FFF);
  }
  if (in.text_at(12, "VP8L")) {
    if (!in.has(20, 5) || in.u8(20) != 0x2F) return std::nullopt;
    std::uint32_t bits = in.le32(21);
    return sized("webp", "image/webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (in.text_at(12, "VP8X")) {
    if (!in.has(20, 10)) return std::nullopt;
    return sized("webp", "image/webp", in.le24(24) + 1, in.le24(27) + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageHeader> read_image_header(std::string_view bytes) {
  Bytes in{bytes};
  if (bytes.starts_with("\xFF\xD8\xFF")) return jpeg(in);
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return png(in);
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return gif(in);
  if (bytes.starts_with("RIFF") && in.text_at(8, "WEBP")) return webp(in);
  return std::nullopt;
}

}  // namespace voxalune::account
