#pragma once
// Picture headers of a chosen size for avatar uploads: enough of each format for a reader of
// headers (the pixel data is left out).
#include <cstdint>
#include <string>

namespace voxalune::testing::images {

inline std::string be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
inline std::string le24(std::uint32_t v) { return le16(v & 0xFFFF) + char(v >> 16); }
inline std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

inline std::string png(std::uint32_t width, std::uint32_t height) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x02\0\0\0", 5) + be32(0) + be32(0) + "IEND" + be32(0xAE426082);
}

// An APP0 segment first, then the frame.
inline std::string jpeg(std::uint32_t width, std::uint32_t height) {
  return std::string("\xFF\xD8\xFF\xE0", 4) + be16(16) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14) +
         std::string("\xFF\xC0", 2) + be16(17) + '\x08' + be16(height) + be16(width) + '\x03' + std::string(9, '\x11') +
         std::string("\xFF\xD9", 2);
}

// A logical screen and one frame at (left, top) of its own size.
inline std::string gif(std::uint32_t width, std::uint32_t height, std::uint32_t frame_width, std::uint32_t frame_height,
                       std::uint32_t left = 0, std::uint32_t top = 0) {
  return "GIF89a" + le16(width) + le16(height) + std::string("\0\0\0", 3) + std::string("\x21\xF9\x04\0\0\0\0\0", 8) +
         ',' + le16(left) + le16(top) + le16(frame_width) + le16(frame_height) + '\0' + std::string("\x02\x02\x44\x01\0", 5) +
         ';';
}

inline std::string riff(const std::string& chunk) { return "RIFF" + le32(4 + chunk.size()) + "WEBP" + chunk; }

inline std::string webp_lossy(std::uint32_t width, std::uint32_t height) {
  return riff("VP8 " + le32(10) + std::string("\0\0\0\x9D\x01\x2A", 6) + le16(width) + le16(height));
}

inline std::string webp_lossless(std::uint32_t width, std::uint32_t height) {
  return riff("VP8L" + le32(5) + '\x2F' + le32((width - 1) | (height - 1) << 14));
}

inline std::string webp_extended(std::uint32_t width, std::uint32_t height) {
  return riff("VP8X" + le32(10) + le32(0) + le24(width - 1) + le24(height - 1));
}

}  // namespace voxalune::testing::images
