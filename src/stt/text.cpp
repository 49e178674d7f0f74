#include "stt/text.h"

#include <cstdint>
#include <cstdio>

namespace voxalune::stt {
namespace {

// One step of UTF-8 decoding: the code point and its length, or the length of the bad
// sequence (0: cut off at the end) with valid false.
struct Step {
  char32_t code = 0;
  std::size_t length = 0;
  bool valid = false;
};

Step decode(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return {first, 1, true};
  std::size_t width = first >= 0xC2 && first <= 0xDF ? 2 : first >= 0xE0 && first <= 0xEF ? 3 : first >= 0xF0 && first <= 0xF4 ? 4 : 0;
  if (width == 0) return {0, 1, false};
  // The second byte's range depends on the first (no overlong forms, no surrogates, ≤ U+10FFFF).
  unsigned char low = 0x80, high = 0xBF;
  if (first == 0xE0) low = 0xA0;
  if (first == 0xED) high = 0x9F;
  if (first == 0xF0) low = 0x90;
  if (first == 0xF4) high = 0x8F;
  char32_t code = first & (0x7F >> width);
  for (std::size_t i = 1; i < width; ++i) {
    if (at + i >= s.size()) return {0, 0, false};
    const unsigned char next = byte(at + i);
    const bool ok = i == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
    if (!ok) return {0, i, false};
    code = code << 6 | (next & 0x3F);
  }
  return {code, width, true};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the space character at `at`, or 0.
std::size_t space_at(std::string_view s, std::size_t at) {
  Step step = decode(s, at);
  return step.valid && is_space(step.code) ? step.length : 0;
}

// Length of the space character that ends at `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    Step step = decode(s, end - length);
    if (step.valid && step.length == length) return is_space(step.code) ? length : 0;
  }
  return 0;
}

std::size_t next_char(std::string_view s, std::size_t at) {
  Step step = decode(s, at);
  return at + (step.valid ? step.length : 1);
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    std::size_t length = space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  while (end > begin) {
    std::size_t length = space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0, word_start = std::string_view::npos;
  while (at < text.size()) {
    std::size_t space = space_at(text, at);
    if (space > 0) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
      at += space;
    } else {
      if (word_start == std::string_view::npos) word_start = at;
      at = next_char(text, at);
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

bool is_utf8(std::string_view bytes) { return !utf8_error(bytes).has_value(); }

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    Step step = decode(bytes, at);
    if (step.valid) {
      at += step.length;
      continue;
    }
    std::string text = "Invalid UTF-8 detected in a string from Whisper. Index: " + std::to_string(at);
    if (step.length > 0) text += ", Length: " + std::to_string(step.length);
    return text + ".";
  }
  return std::nullopt;
}

std::string quoted(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out = "\"";
  for (std::size_t at = 0; at < s.size();) {
    Step step = decode(s, at);
    if (!step.valid) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(s[at]));
      out += hex;
      ++at;
      continue;
    }
    const char32_t c = step.code;
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        } else {
          out.append(s, at, step.length);
        }
    }
    at += step.length;
  }
  return out + "\"";
}

}  // namespace voxalune::stt
