/*
 * Trims, splits, counts and quotes UTF-8 text, taking it one character at a time through
 * utf8::step so that ill-formed bytes don't stop the walk. Trimming and splitting share a visitor
 * that reports byte offsets, and they return views of the caller's text, which must outlive them.
 * Quoting runs its own loop and builds a new string.
 */
#include "util/text.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "util/utf8.h"

namespace voxalune::text {
namespace {

// Visits each character as (begin, end, white space?); an ill-formed subpart is one character
// that is not white space.
template <typename Visit>
void for_each_character(std::string_view text, Visit&& visit) {
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Step step = utf8::step(text, at);
    visit(at, at + step.length, step.valid && u_isUWhiteSpace(static_cast<UChar32>(step.code)));
    at += step.length;
  }
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  // The first non-space character sets begin and each one moves end, so inner spaces stay: "  a b
  // " gives begin 2, end 5 and the view "a b". If there is none, end stays 0 and the result is
  // empty.
  for_each_character(text, [&](std::size_t from, std::size_t to, bool space) {
    if (space) return;
    if (begin == text.size()) begin = from;
    end = to;
  });
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for_each_character(text, [&](std::size_t from, std::size_t, bool space) {
    // npos means that no word is open, so a run of spaces adds no empty words.
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, from - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = from;
    }
  });
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::size_t count_words(std::string_view text) { return split_white_space(text).size(); }

std::string quoted(std::string_view text) {
  std::string out = "\"";
  char escape[16];
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Step step = utf8::step(text, at);
    const char32_t c = step.code;
    if (!step.valid) {
      for (std::size_t i = at; i < at + step.length; ++i) {
        // The cast keeps a byte above 0x7F from being sign-extended where char is signed.
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
        out += escape;
      }
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (u_iscntrl(static_cast<UChar32>(c))) {
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(text, at, step.length);
    }
    at += step.length;
  }
  out += '"';
  return out;
}

}  // namespace voxalune::text
