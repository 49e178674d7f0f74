// Finding added tokens (chat markers and the like) in a text before anything else splits it.
#include <algorithm>

#include "llm/tokenizer_parts.h"

namespace voxalune::llm::detail {

namespace {

std::optional<char32_t> last_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return next_code_point(s, i);
}

std::optional<char32_t> first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  return next_code_point(s, i);
}

// Where the white space at the end of s begins.
std::size_t trailing_space_start(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    std::size_t j = i;
    if (!is_whitespace(next_code_point(s, j))) break;
    end = i;
  }
  return end;
}

// How many bytes of white space s begins with.
std::size_t leading_space_length(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_whitespace(next_code_point(s, j))) break;
    i = j;
  }
  return i;
}

}  // namespace

void AddedTokenMatcher::add(const std::string& pattern, const AddedToken& token) {
  if (pattern.empty()) return;
  patterns_.push_back({pattern, token.id, token.single_word, token.lstrip, token.rstrip});
  auto& bucket = by_first_byte_[static_cast<unsigned char>(pattern[0])];
  bucket.push_back(static_cast<std::uint32_t>(patterns_.size() - 1));
  std::stable_sort(bucket.begin(), bucket.end(), [this](std::uint32_t a, std::uint32_t b) {
    return patterns_[a].text.size() > patterns_[b].text.size();
  });
}

const AddedTokenMatcher::Pattern* AddedTokenMatcher::longest_at(std::string_view text, std::size_t at) const {
  for (auto index : by_first_byte_[static_cast<unsigned char>(text[at])]) {
    if (text.substr(at).starts_with(patterns_[index].text)) return &patterns_[index];
  }
  return nullptr;
}

void AddedTokenMatcher::split(std::string_view text,
                              std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>>& out) const {
  std::size_t done = 0;  // end of what has been handed out
  std::size_t i = 0;     // where the search goes on
  while (i < text.size()) {
    // The leftmost match, the longest one at its position.
    std::size_t start = i;
    const Pattern* found = nullptr;
    while (start < text.size() && !(found = longest_at(text, start))) ++start;
    if (!found) break;
    std::size_t stop = start + found->text.size();
    i = stop;
    // A single-word token counts only between non-word characters.
    if (found->single_word) {
      const auto before = last_char(text.substr(0, start));
      const auto after = first_char(text.substr(stop));
      if ((before && is_word_char(*before)) || (after && is_word_char(*after))) continue;
    }
    // lstrip/rstrip take the white space beside the token into it.
    if (found->lstrip) start = std::max(trailing_space_start(text.substr(0, start)), done);
    if (found->rstrip) stop += leading_space_length(text.substr(stop));
    if (done < start) out.emplace_back(text.substr(done, start - done), std::nullopt);
    out.emplace_back(text.substr(start, stop - start), found->id);
    done = i = stop;
  }
  if (done < text.size()) out.emplace_back(text.substr(done), std::nullopt);
}

}  // namespace voxalune::llm::detail
