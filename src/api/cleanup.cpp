#include "api/cleanup.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace voxalune::cleanup {
namespace {

// The stages work on code points.
using Text = std::u32string;

struct Rule {
  std::string_view pattern;
  std::string_view replacement;
};

// Each ends in a space. No two match at the same place, so their order never changes a result.
constexpr std::array<std::string_view, 29> kLeadingFillers = {
    "um, ",   "uh, ",    "er, ",    "ah, ",       "hmm, ",      "um ",      "uh ",
    "er ",    "ah ",     "hmm ",    "like, ",     "so, ",       "okay, ",   "ok, ",
    "well, ", "right, ", "yeah, ",  "you know, ", "basically, ", "i mean, ", "actually, ",
    "literally, ",       "like ",   "so ",        "okay ",      "ok ",      "well ",
    "right ", "yeah ",
};

constexpr std::array<Rule, 24> kMidSentence = {{
    {", you know,", ","}, {", basically,", ","}, {", i mean,", ","},   {", like,", ","},
    {", um,", ","},       {", uh,", ","},        {", er,", ","},       {", right,", ","},
    {", honestly,", ","}, {", literally,", ","}, {", you know.", "."}, {", basically.", "."},
    {", i mean.", "."},   {", right.", "."},     {" you know,", ","},  {" basically,", ","},
    {" i mean,", ","},    {" you know.", "."},   {" basically.", "."}, {" basically ", " "},
    {" you know ", " "},  {" i mean ", " "},     {" honestly ", " "},  {" literally ", " "},
}};

constexpr std::array<Rule, 10> kSlang = {{
    {"gonna", "going to"}, {"wanna", "want to"}, {"gotta", "got to"},     {"kinda", "kind of"},
    {"sorta", "sort of"},  {"lotta", "a lot of"}, {"dunno", "do not know"}, {"lemme", "let me"},
    {"gimme", "give me"},  {"ain't", "is not"},
}};

constexpr std::array<Rule, 9> kStartFixes = {{
    {"iwant", "I want"}, {"iwill", "I will"}, {"ican", "I can"},   {"iam", "I am"},
    {"iknow", "I know"}, {"ilike", "I like"}, {"ineed", "I need"}, {"ihave", "I have"},
    {"ithink", "I think"},
}};

constexpr std::u32string_view kSentenceEnds = U".!?\u3002\uFF1F\uFF01";
constexpr std::u32string_view kTerminals = U".!?\u3002\uFF1F\uFF01\u061F\u06D4\u0964\u2026";

Text decode(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t length = utf8.size();
  Text out;
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string encode(const Text& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    uint8_t buf[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(reinterpret_cast<const char*>(buf), n);
  }
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
bool is_alphanumeric(char32_t c) {
  return is_alphabetic(c) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}
bool is_ascii_alphanumeric(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Full case mapping of one character in the root locale (never the user's, so that
// "i" upper-cases the same everywhere), as UTF-16; length 0 when ICU fails.
struct CaseMapped {
  UChar units[16];
  int32_t length = 0;
};

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

CaseMapped map_case(CaseMapping mapping, char32_t c) {
  UChar src[U16_MAX_LENGTH];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  CaseMapped mapped;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = mapping(mapped.units, 16, src, n, "", &status);
  if (U_SUCCESS(status)) mapped.length = length;
  return mapped;
}

// The character's full lower-case mapping when that is a single ASCII character, else 0.
// The patterns are ASCII and no full mapping is several ASCII characters, so only these
// characters can take part in a match, one pattern character each (e.g. the Kelvin sign is "k").
char ascii_lower(char32_t c) {
  if (c < 0x80) return static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c);
  // The full mapping departs from the simple one only towards several characters
  // (U+0130 gives "i" and a combining dot), so a non-ASCII simple mapping settles it.
  if (u_tolower(static_cast<UChar32>(c)) >= 0x80) return 0;
  CaseMapped lower = map_case(u_strToLower, c);
  return lower.length == 1 && lower.units[0] < 0x80 ? static_cast<char>(lower.units[0]) : 0;
}

// Whether the characters from `pos` on match the lower-case ASCII `pattern`.
bool matches_at(const Text& text, size_t pos, std::string_view pattern) {
  if (pos > text.size() || text.size() - pos < pattern.size()) return false;
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (ascii_lower(text[pos + k]) != pattern[k]) return false;
  }
  return true;
}

void append_ascii(Text& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

// Full upper-case mapping of one character (root locale), which may be several characters.
void append_upper(Text& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= U'a' && c <= U'z' ? c - 32 : c);
    return;
  }
  CaseMapped upper = map_case(u_strToUpper, c);
  if (upper.length == 0) {
    out.push_back(c);
    return;
  }
  for (int32_t i = 0; i < upper.length;) {
    UChar32 u;
    U16_NEXT(upper.units, i, upper.length, u);
    out.push_back(static_cast<char32_t>(u));
  }
}

void trim_white_space(Text& text) {
  size_t end = text.size();
  while (end > 0 && is_white_space(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_white_space(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

// Collapses every run of `c` to one.
void collapse_runs(Text& text, char32_t c) {
  Text out;
  out.reserve(text.size());
  for (char32_t x : text) {
    if (x == c && !out.empty() && out.back() == c) continue;
    out.push_back(x);
  }
  text.swap(out);
}

// One left-to-right pass over non-overlapping occurrences.
void replace_all(Text& text, std::u32string_view from, std::u32string_view to) {
  Text out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != Text::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  text.swap(out);
}

void strip_leading_fillers(Text& text) {
  size_t start = 0;
  for (size_t k = 0; k < kLeadingFillers.size();) {
    if (!matches_at(text, start, kLeadingFillers[k])) {
      ++k;
      continue;
    }
    start += kLeadingFillers[k].size();
    while (start < text.size() && is_white_space(text[start])) ++start;
    k = 0;
  }
  text.erase(0, start);
}

// Replaces the first occurrence until none is left, so that an occurrence made by a
// replacement goes too. Built as the text is read: an occurrence can only end at the
// character just appended, and it is the first one since every occurrence is as long as
// the pattern.
void replace_until_gone(Text& text, const Rule& rule) {
  const size_t length = rule.pattern.size();
  Text out;
  out.reserve(text.size());
  for (char32_t c : text) {
    out.push_back(c);
    while (out.size() >= length && matches_at(out, out.size() - length, rule.pattern)) {
      out.resize(out.size() - length);
      append_ascii(out, rule.replacement);
    }
  }
  text.swap(out);
}

// One pass over non-overlapping occurrences; only a whole word (no ASCII letter or digit on
// either side) is expanded, with a capital at the start of the text or right after ".".
void expand_word(Text& text, const Rule& rule) {
  const size_t length = rule.pattern.size();
  Text out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size();) {
    if (!matches_at(text, i, rule.pattern)) {
      out.push_back(text[i++]);
      continue;
    }
    bool whole_word = (i == 0 || !is_ascii_alphanumeric(text[i - 1])) &&
                      (i + length == text.size() || !is_ascii_alphanumeric(text[i + length]));
    if (!whole_word) {
      out.append(text, i, length);
    } else {
      size_t at = out.size();
      append_ascii(out, rule.replacement);
      if (i == 0 || text[i - 1] == U'.') out[at] -= 32;
    }
    i += length;
  }
  text.swap(out);
}

// "i" with no letter or digit (Unicode) on either side is the pronoun.
void fix_standalone_i(Text& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'i') continue;
    bool alone = (i == 0 || !is_alphanumeric(text[i - 1])) &&
                 (i + 1 == text.size() || !is_alphanumeric(text[i + 1]));
    if (alone) text[i] = U'I';
  }
}

void fix_start(Text& text) {
  for (const Rule& fix : kStartFixes) {
    if (matches_at(text, 0, fix.pattern)) {
      Text fixed(fix.replacement.begin(), fix.replacement.end());
      text.replace(0, fix.pattern.size(), fixed);
      return;
    }
  }
}

void tidy_spaces_and_commas(Text& text) {
  collapse_runs(text, U' ');
  collapse_runs(text, U',');
  replace_all(text, U", .", U".");
  replace_all(text, U", !", U"!");
  replace_all(text, U", ?", U"?");
  trim_white_space(text);
}

void capitalise_sentences(Text& text) {
  Text out;
  out.reserve(text.size() + 8);
  bool capitalise = true;
  for (char32_t c : text) {
    if (capitalise && is_alphabetic(c)) {
      append_upper(out, c);
      capitalise = false;
      continue;
    }
    out.push_back(c);
    if (kSentenceEnds.find(c) != std::u32string_view::npos) capitalise = true;
  }
  text.swap(out);
}

// Latin-script text (or text without letters) ends with a terminal character.
bool needs_full_stop(const Text& text) {
  if (text.empty() || kTerminals.find(text.back()) != std::u32string_view::npos) return false;
  for (size_t i = text.size(); i > 0; --i) {
    if (is_alphabetic(text[i - 1])) return text[i - 1] < 0x250;
  }
  return true;
}

}  // namespace

std::string local_cleanup(std::string_view input, std::string_view tone) {
  const bool formal = tone == "formal" || tone == "professional";
  const bool full_stop = formal || tone == "neutral";

  // Trim; nothing left means nothing to do.
  Text text = decode(input);
  trim_white_space(text);
  if (text.empty()) return {};

  // Leading fillers, with the white space after each.
  strip_leading_fillers(text);

  // Mid-sentence replacements, row by row.
  for (const Rule& rule : kMidSentence) replace_until_gone(text, rule);

  // Slang expansions for the formal tones.
  if (formal) {
    for (const Rule& rule : kSlang) expand_word(text, rule);
  }

  // Standalone "i".
  fix_standalone_i(text);

  // Run-together start, at most one fix.
  fix_start(text);

  // Doubled spaces and commas, a comma before an end mark, outer white space.
  tidy_spaces_and_commas(text);

  // Sentence capitals.
  capitalise_sentences(text);

  // Final full stop.
  if (full_stop && needs_full_stop(text)) text.push_back(U'.');

  return encode(text);
}

}  // namespace voxalune::cleanup
