// Regexes (Oniguruma) and the pre-tokenizers: Split, ByteLevel, Digits and Sequence.
#include <oniguruma.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "llm/tokenizer_parts.h"
#include "util/handle.h"

namespace voxalune::llm::detail {

// ---- Regex ----

struct Regex::Compiled {
  // Copies of a Regex share this object, and the compiled program is freed with the last of them.
  Handle<regex_t, onig_free> regex;
};

namespace {

// Frees the region together with the region object itself.
void free_region(OnigRegion* region) { onig_region_free(region, 1); }

std::string onig_message(int code, OnigErrorInfo* info) {
  OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
  // Compile errors come with details in info that go into the message; search errors have none and
  // pass null.
  const int n = info ? onig_error_code_to_str(buf, code, info) : onig_error_code_to_str(buf, code);
  return std::string(reinterpret_cast<const char*>(buf), n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  // Oniguruma is set up once per process, before the first pattern is compiled, even if several
  // threads arrive here together.
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
  regex_t* raw = nullptr;
  OnigErrorInfo info{};
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  const int rc = onig_new(&raw, p, p + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
  if (rc != ONIG_NORMAL) {
    if (raw) onig_free(raw);
    return std::unexpected("invalid regex \"" + std::string(pattern) + "\": " + onig_message(rc, &info));
  }
  auto compiled = std::make_shared<Compiled>();
  compiled->regex.reset(raw);
  Regex r;
  r.compiled_ = std::move(compiled);
  return r;
}

std::expected<void, std::string> Regex::find_all(std::string_view text,
                                                 std::vector<std::pair<std::size_t, std::size_t>>& out) const {
  // The region is local to the call, so concurrent searches with one Regex do not share match
  // positions.
  Handle<OnigRegion, free_region> region(onig_region_new());
  if (!region) return std::unexpected("out of memory for a regex match");
  const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = str + text.size();
  std::size_t pos = 0;
  std::optional<std::size_t> last_match_end;
  while (pos <= text.size()) {
    onig_region_clear(region.get());
    // The subject always starts at str and only the search start moves, so lookbehind and anchors
    // still see the text before pos.
    const int rc = onig_search(compiled_->regex.get(), str, end, str + pos, end, region.get(), ONIG_OPTION_NONE);
    if (rc == ONIG_MISMATCH) break;
    if (rc < 0) return std::unexpected("regex search failed: " + onig_message(rc, nullptr));
    const auto s = static_cast<std::size_t>(region->beg[0]);
    const auto e = static_cast<std::size_t>(region->end[0]);
    // For a* on "aab", the first match is 0-2. The empty match at 2 touches it and is skipped, "b"
    // is stepped over, and the empty match at 3 is kept. When that one is found again at the end
    // of the text, the loop stops. Without this step pos would never advance.
    if (s == e && last_match_end == e) {
      // An empty match right after the previous one: step over one character.
      if (pos >= text.size()) break;
      next_code_point(text, pos);
      continue;
    }
    out.emplace_back(s, e);
    pos = e;
    last_match_end = e;
  }
  return {};
}

// ---- Pre-tokenizers ----

namespace {

// The ByteLevel pre-tokenizer's own split (the GPT-2 rule).
constexpr std::string_view kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// Compiled on first use and then shared. The result is dereferenced unchecked, so
// kByteLevelPattern must stay a valid pattern.
const Regex& byte_level_regex() {
  static const Regex regex = *Regex::compile(kByteLevelPattern);
  return regex;
}

// The span builders below cover the text in order and without gaps, which split_by relies on to
// lose nothing. is_match already has invert applied.
struct Span {
  std::size_t start, end;
  bool is_match;
};

// Throws on a wrong type, unlike the other checks here, which return an error;
// PreTokenizer::from_json turns both into error text.
bool get_bool(const nlohmann::json& j, const char* key, bool fallback) {
  if (!j.contains(key) || j[key].is_null()) return fallback;
  if (!j[key].is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" is not true or false");
  return j[key].get<bool>();
}

// Sequences are flattened by recursion, so nested ones add their steps to the same list in file
// order. A null entry adds nothing.
std::expected<void, std::string> add_pre_tokenizer(const nlohmann::json& j, std::vector<PreTokenizerStep>& steps) {
  if (j.is_null()) return {};
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
    return std::unexpected("pre_tokenizer without a type");
  const auto type = j["type"].get<std::string>();
  if (type == "Sequence") {
    if (!j.contains("pretokenizers") || !j["pretokenizers"].is_array())
      return std::unexpected("pre_tokenizer Sequence without a \"pretokenizers\" list");
    for (const auto& inner : j["pretokenizers"]) {
      if (auto r = add_pre_tokenizer(inner, steps); !r) return r;
    }
    return {};
  }
  if (type == "ByteLevel") {
    ByteLevelStep step;
    step.add_prefix_space = get_bool(j, "add_prefix_space", true);
    step.use_regex = get_bool(j, "use_regex", true);
    // Called only to compile the pattern at load time, so that the first encode doesn't pay for
    // it.
    if (step.use_regex) byte_level_regex();
    steps.emplace_back(step);
    return {};
  }
  if (type == "Digits") {
    steps.emplace_back(DigitsStep{get_bool(j, "individual_digits", false)});
    return {};
  }
  if (type == "Split") {
    // A missing pattern becomes a null value, which fails both tests below and ends in the error
    // branch.
    const auto& pattern = j.contains("pattern") ? j["pattern"] : nlohmann::json();
    SplitStep step;
    // If a pattern has both keys, the regex wins.
    if (pattern.is_object() && pattern.contains("Regex") && pattern["Regex"].is_string()) {
      auto regex = Regex::compile(pattern["Regex"].get<std::string>());
      if (!regex) return std::unexpected("Split pre_tokenizer: " + regex.error());
      step.pattern = std::move(*regex);
    } else if (pattern.is_object() && pattern.contains("String") && pattern["String"].is_string()) {
      step.pattern = pattern["String"].get<std::string>();
    } else {
      return std::unexpected("Split pre_tokenizer without a \"pattern\" of \"Regex\" or \"String\"");
    }
    const std::string behavior = j.contains("behavior") && j["behavior"].is_string() ? j["behavior"].get<std::string>() : "";
    if (behavior == "Isolated") {
      step.behavior = SplitBehavior::kIsolated;
    } else if (behavior == "Removed") {
      step.behavior = SplitBehavior::kRemoved;
    } else if (behavior == "MergedWithPrevious") {
      step.behavior = SplitBehavior::kMergedWithPrevious;
    } else if (behavior == "MergedWithNext") {
      step.behavior = SplitBehavior::kMergedWithNext;
    } else if (behavior == "Contiguous") {
      step.behavior = SplitBehavior::kContiguous;
    } else {
      return std::unexpected("Split pre_tokenizer with an unsupported behavior \"" + behavior + "\"");
    }
    step.invert = get_bool(j, "invert", false);
    steps.emplace_back(std::move(step));
    return {};
  }
  return std::unexpected("unsupported pre_tokenizer type \"" + type + "\"");
}

// Turns a text covered by spans into pieces according to the split behaviour.
void split_by(std::string_view text, const std::vector<Span>& spans, SplitBehavior behavior,
              std::vector<std::string>& out) {
  // For "a--b" split on the literal "-", the spans are a, -, -, b. Isolated keeps these four,
  // Removed leaves a, b, and Contiguous gives a, --, b. MergedWithPrevious gives a-, -, b, and
  // MergedWithNext gives a, -, -b.
  struct Part {
    std::size_t start, end;
    bool remove;
  };
  std::vector<Part> parts;
  parts.reserve(spans.size());
  bool previous_match = false;
  switch (behavior) {
    case SplitBehavior::kIsolated:
      for (const auto& s : spans) parts.push_back({s.start, s.end, false});
      break;
    case SplitBehavior::kRemoved:
      for (const auto& s : spans) parts.push_back({s.start, s.end, s.is_match});
      break;
    case SplitBehavior::kContiguous:
      for (const auto& s : spans) {
        // previous_match starts out false, so a leading non-match looks like a continuation; the
        // check for empty parts stops it from extending a piece that isn't there.
        if (s.is_match == previous_match && !parts.empty()) {
          parts.back().end = s.end;
        } else {
          parts.push_back({s.start, s.end, false});
        }
        previous_match = s.is_match;
      }
      break;
    case SplitBehavior::kMergedWithPrevious:
      for (const auto& s : spans) {
        // Only the first match of a run joins the piece before it; later ones stand alone until a
        // non-match resets the flag.
        if (s.is_match && !previous_match && !parts.empty()) {
          parts.back().end = s.end;
        } else {
          parts.push_back({s.start, s.end, false});
        }
        previous_match = s.is_match;
      }
      break;
    case SplitBehavior::kMergedWithNext:
      // Walking backwards lets a match join the piece that follows it with the same logic as
      // above; the order is restored afterwards.
      for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->is_match && !previous_match && !parts.empty()) {
          parts.back().start = it->start;
        } else {
          parts.push_back({it->start, it->end, false});
        }
        previous_match = it->is_match;
      }
      std::reverse(parts.begin(), parts.end());
      break;
  }
  for (const auto& p : parts) {
    // Empty regex matches arrive as empty spans and are dropped here.
    if (!p.remove && p.end > p.start) out.emplace_back(text.substr(p.start, p.end - p.start));
  }
}

// Spans of the matches of a regex and the text between them.
std::expected<void, std::string> regex_spans(const Regex& regex, std::string_view text, bool invert,
                                             std::vector<Span>& spans) {
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  if (auto r = regex.find_all(text, matches); !r) return r;
  std::size_t prev = 0;
  for (auto [s, e] : matches) {
    // The text between matches carries the invert flag itself, so with invert set the gaps count
    // as matches and the matches as plain text.
    if (prev != s) spans.push_back({prev, s, invert});
    spans.push_back({s, e, !invert});
    prev = e;
  }
  if (prev != text.size()) spans.push_back({prev, text.size(), invert});
  return {};
}

void literal_spans(std::string_view needle, std::string_view text, bool invert, std::vector<Span>& spans) {
  std::size_t prev = 0;
  // An empty needle would be found at the same place forever, so the whole text becomes one
  // non-match instead.
  if (!needle.empty()) {
    // Each search resumes after the last match, so "aa" in "aaa" matches once and leaves a single
    // "a".
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, prev)) {
      if (prev != at) spans.push_back({prev, at, invert});
      spans.push_back({at, at + needle.size(), !invert});
      prev = at + needle.size();
    }
  }
  if (prev != text.size()) spans.push_back({prev, text.size(), invert});
}

void digit_spans(std::string_view text, std::vector<Span>& spans) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // Each numeric character gets its own span. For "a12", Isolated then gives a, 1, 2, while
    // Contiguous glues the digits into a, 12.
    if (is_numeric(next_code_point(text, i))) {
      if (last < start) spans.push_back({last, start, false});
      spans.push_back({start, i, true});
      last = i;
    }
  }
  if (last < text.size()) spans.push_back({last, text.size(), false});
}

std::string to_byte_level(std::string_view piece) {
  const auto& chars = byte_level_chars();
  std::string out;
  out.reserve(piece.size() * 2);
  // The loop variable is unsigned so that bytes from 0x80 up index the table correctly.
  for (unsigned char b : piece) out += chars[b];
  return out;
}

}  // namespace

std::expected<PreTokenizer, std::string> PreTokenizer::from_json(const nlohmann::json& j) {
  PreTokenizer p;
  try {
    if (auto r = add_pre_tokenizer(j, p.steps_); !r) return std::unexpected(r.error());
  } catch (const std::invalid_argument& e) {
    return std::unexpected(std::string("pre_tokenizer: ") + e.what());
  }
  return p;
}

// Each step rewrites the whole list before the next one sees it. On an error pieces may be left
// partly processed, so the caller should discard it.
std::expected<void, std::string> PreTokenizer::run(std::vector<std::string>& pieces) const {
  std::vector<std::string> next;
  std::vector<Span> spans;
  for (const auto& step : steps_) {
    next.clear();
    for (auto& piece : pieces) {
      spans.clear();
      if (const auto* split = std::get_if<SplitStep>(&step)) {
        if (const auto* regex = std::get_if<Regex>(&split->pattern)) {
          if (auto r = regex_spans(*regex, piece, split->invert, spans); !r) return r;
        } else {
          literal_spans(std::get<std::string>(split->pattern), piece, split->invert, spans);
        }
        split_by(piece, spans, split->behavior, next);
      } else if (const auto* digits = std::get_if<DigitsStep>(&step)) {
        digit_spans(piece, spans);
        split_by(piece, spans, digits->individual_digits ? SplitBehavior::kIsolated : SplitBehavior::kContiguous, next);
      } else {
        const auto& byte_level = std::get<ByteLevelStep>(step);
        // This applies to each piece that reaches the step, not just the first: after an earlier
        // split, "b" becomes " b" as well. It has to come before the spans are computed, since it
        // shifts all offsets.
        if (byte_level.add_prefix_space && !piece.starts_with(' ')) piece.insert(piece.begin(), ' ');
        const std::size_t first = next.size();
        if (byte_level.use_regex) {
          // Of several spaces, the last one stays with the word: "a  b" splits into "a", " " and "
          // b".
          if (auto r = regex_spans(byte_level_regex(), piece, false, spans); !r) return r;
          split_by(piece, spans, SplitBehavior::kIsolated, next);
        } else {
          next.push_back(std::move(piece));
        }
        // Bytes are mapped only after the split, because the regex needs the real letters and
        // spaces. Starting at first keeps pieces already mapped in this step from being mapped
        // twice.
        for (std::size_t k = first; k < next.size(); ++k) next[k] = to_byte_level(next[k]);
      }
    }
    pieces.swap(next);
  }
  return {};
}

}  // namespace voxalune::llm::detail
