#pragma once
// The pieces of the tokenizer behind tokenizer.h: UTF-8 helpers, the byte-level alphabet,
// normalizers (ICU), regexes (Oniguruma), pre-tokenizers, the added-token matcher and the
// BPE model. Private to src/llm.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace voxalune::llm::detail {

// ---- UTF-8 and character classes (tokenizer_text.cpp) ----

// Reads the code point at s[i] of valid UTF-8 and moves i past it (util/utf8.h decodes).
char32_t next_code_point(std::string_view s, std::size_t& i);
bool is_whitespace(char32_t c);    // White_Space
bool is_word_char(char32_t c);     // \w: Alphabetic, a mark, Nd, Pc or Join_Control
bool is_numeric(char32_t c);       // Nd, Nl, No

// The byte-level alphabet: every byte as one printable character (its UTF-8 form).
const std::array<std::string, 256>& byte_level_chars();
// The byte a character of that alphabet stands for, or -1.
int byte_level_byte(char32_t c);

// ---- Normalizers ----

enum class NormalForm { kNfc, kNfd, kNfkc, kNfkd };

class Normalizer {
 public:
  static std::expected<Normalizer, std::string> from_json(const nlohmann::json& j);
  bool empty() const { return forms_.empty(); }
  void apply(std::string& text) const;

 private:
  std::vector<NormalForm> forms_;  // applied in order
};

// ---- Regexes (Oniguruma, UTF-8, its default syntax) ----

class Regex {
 public:
  static std::expected<Regex, std::string> compile(std::string_view pattern);
  // The successive non-overlapping matches in text, as byte ranges.
  std::expected<void, std::string> find_all(std::string_view text,
                                            std::vector<std::pair<std::size_t, std::size_t>>& out) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

// ---- Pre-tokenizers ----

enum class SplitBehavior { kRemoved, kIsolated, kMergedWithPrevious, kMergedWithNext, kContiguous };

struct SplitStep {
  std::variant<Regex, std::string> pattern;  // a regex or a literal string
  SplitBehavior behavior = SplitBehavior::kIsolated;
  bool invert = false;
};
struct ByteLevelStep {
  bool add_prefix_space = true;
  bool use_regex = true;
};
struct DigitsStep {
  bool individual_digits = false;
};
using PreTokenizerStep = std::variant<SplitStep, ByteLevelStep, DigitsStep>;

class PreTokenizer {
 public:
  static std::expected<PreTokenizer, std::string> from_json(const nlohmann::json& j);
  // Splits each piece further (and maps bytes for ByteLevel); empty pieces are dropped.
  std::expected<void, std::string> run(std::vector<std::string>& pieces) const;

 private:
  std::vector<PreTokenizerStep> steps_;  // a Sequence, flattened
};

// ---- Added tokens ----

struct AddedToken {
  std::uint32_t id = 0;
  std::string content;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool normalized = false;
  bool special = false;
};

// Finds added tokens in a text, leftmost first and the longest at one position.
class AddedTokenMatcher {
 public:
  void add(const std::string& pattern, const AddedToken& token);
  bool empty() const { return patterns_.empty(); }
  // Cuts text into stretches of plain text (id absent) and tokens (id present), in order.
  void split(std::string_view text,
             std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>>& out) const;

 private:
  struct Pattern {
    std::string text;
    std::uint32_t id;
    bool single_word, lstrip, rstrip;
  };
  const Pattern* longest_at(std::string_view text, std::size_t at) const;
  std::vector<Pattern> patterns_;
  std::array<std::vector<std::uint32_t>, 256> by_first_byte_;  // indexes, longest first
};

// ---- BPE model ----

// The BPE vocabulary: token text → value (its id), the texts in one block and an
// open-addressing index over them.
class Vocabulary {
 public:
  struct Entry {
    std::size_t offset, length;  // of the text in the block
    std::uint64_t value;         // the id; above UINT32_MAX when the file gives no valid id
  };
  static constexpr std::uint64_t kNoId = UINT64_MAX;

  // Adds a token, or gives one already there its new value (a later entry of a file wins).
  void assign(std::string_view token, std::uint64_t value);
  // The value of a token, or nullopt.
  std::optional<std::uint64_t> find(std::string_view token) const;
  // The entries in the order of their first addition.
  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view text(const Entry& entry) const { return {text_.data() + entry.offset, entry.length}; }
  void clear();

 private:
  struct Slot {
    std::uint32_t entry;  // index + 1; 0 for an empty slot
    std::uint32_t hash;   // the low bits of the text's hash
  };
  static std::size_t hash_of(std::string_view token) { return std::hash<std::string_view>{}(token); }
  std::size_t slot_of(std::string_view token, std::size_t hash) const;
  void grow();
  std::string text_;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

// The lists of a BPE model as the file gives them, read aside from the rest of the document.
struct BpeLists {
  Vocabulary vocab;
  // One entry of "merges": a pair of strings, one string ("a b", the older form), or neither.
  struct Merge {
    enum class Form : std::uint8_t { kPair, kLine, kOther } form;
    std::size_t first_offset, first_length, second_offset, second_length;  // in text
  };
  std::vector<Merge> merges;
  std::string text;  // the merges' strings
};

// tokenizer.json read into a document, but for the BPE model's "vocab" object and "merges"
// list (most of the file), which go straight into lists; the document holds an empty object and
// an empty list in their place. Duplicate keys keep the last value, as in a parsed document.
// Fails on text that is not one valid JSON document.
struct TokenizerFile {
  nlohmann::json document;
  BpeLists model;
};
std::optional<TokenizerFile> read_tokenizer_file(std::string_view text);

class Bpe {
 public:
  // The model's options from its object, its vocabulary and merges from the lists read aside.
  static std::expected<Bpe, std::string> from_json(const nlohmann::json& model, BpeLists& lists);
  Bpe(Bpe&&) noexcept;
  Bpe& operator=(Bpe&&) noexcept;
  ~Bpe();

  // Appends the ids of one pre-tokenized word.
  void encode_word(std::string_view word, std::vector<std::uint32_t>& out) const;
  std::optional<std::uint32_t> token_to_id(std::string_view token) const;
  std::optional<std::string_view> id_to_token(std::uint32_t id) const;

 private:
  Bpe();
  struct Symbol {
    std::uint32_t id;
    std::int32_t prev, next;
    std::uint32_t len;  // bytes of the word it covers; 0 once merged away
  };
  void merge_word(std::string_view word, std::vector<std::uint32_t>& out) const;
  static std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  Vocabulary vocab_;
  std::vector<std::uint32_t> vocab_r_;  // id → its entry's index + 1 in vocab_, or 0
  std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> merges_;  // → rank, new id
  std::optional<std::uint32_t> unk_id_;
  std::string continuing_subword_prefix_;
  std::string end_of_word_suffix_;
  bool fuse_unk_ = false;
  bool byte_fallback_ = false;
  bool ignore_merges_ = false;

  // Words seen before, shared by concurrent const callers.
  static constexpr std::size_t kCacheCapacity = 10000;
  static constexpr std::size_t kCacheMaxWordBytes = 256;
  mutable std::unique_ptr<std::shared_mutex> cache_mutex_;
  mutable std::unordered_map<std::string, std::vector<std::uint32_t>, StringHash, std::equal_to<>> cache_;
};

}  // namespace voxalune::llm::detail
