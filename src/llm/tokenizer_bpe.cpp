// The BPE model: vocabulary, ranked merges, the merge loop and the cache of words.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <mutex>
#include <queue>

#include <nlohmann/json.hpp>

#include "llm/tokenizer_parts.h"

namespace voxalune::llm::detail {

namespace {

// A fault in the model's description; caught in Bpe::from_json.
struct BadModel : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A key that is absent and one that is null both count as not set. Any other type throws BadModel,
// so this may run only inside the try block of Bpe::from_json.
std::optional<std::string> optional_string(const nlohmann::json& model, const char* key) {
  if (!model.contains(key) || model[key].is_null()) return std::nullopt;
  if (!model[key].is_string()) throw BadModel(std::string("BPE \"") + key + "\" is not a string");
  return model[key].get<std::string>();
}

bool optional_bool(const nlohmann::json& model, const char* key) {
  if (!model.contains(key) || model[key].is_null()) return false;
  if (!model[key].is_boolean()) throw BadModel(std::string("BPE \"") + key + "\" is not true or false");
  return model[key].get<bool>();
}

// One merge of the file: "a b" (the older form) or ["a", "b"].
std::expected<std::pair<std::string, std::string>, std::string> merge_pair(const nlohmann::json& m, std::size_t index) {
  if (m.is_string()) {
    const auto& line = m.get_ref<const std::string&>();
    // Exactly one space is allowed, so "a b c" is refused instead of being split at a guess. A
    // token that itself contains a space can be given only in the array form.
    const auto space = line.find(' ');
    if (space == std::string::npos || line.find(' ', space + 1) != std::string::npos)
      return std::unexpected("BPE merge " + std::to_string(index + 1) + " is not two tokens separated by one space");
    return std::pair{line.substr(0, space), line.substr(space + 1)};
  }
  if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string())
    return std::pair{m[0].get<std::string>(), m[1].get<std::string>()};
  return std::unexpected("BPE merge " + std::to_string(index + 1) + " is neither a string nor a pair of strings");
}

}  // namespace

// A shared_mutex cannot be moved, so it sits behind a pointer to keep Bpe movable. A moved-from
// Bpe has no mutex left and must not encode.
Bpe::Bpe() : cache_mutex_(std::make_unique<std::shared_mutex>()) {}
// The pointers in vocab_r_ survive a move because the map hands over its nodes. A member-wise copy
// would leave them pointing into the other object's vocabulary.
Bpe::Bpe(Bpe&&) noexcept = default;
Bpe& Bpe::operator=(Bpe&&) noexcept = default;
Bpe::~Bpe() = default;

std::expected<Bpe, std::string> Bpe::from_json(const nlohmann::json& model) {
  Bpe bpe;
  // A dropout of null or exactly 0 changes nothing and is accepted; any other value is refused at
  // load.
  if (model.contains("dropout") && !model["dropout"].is_null() &&
      !(model["dropout"].is_number() && model["dropout"].get<double>() == 0.0))
    return std::unexpected("BPE dropout is not supported");

  // Vocabulary.
  if (!model.contains("vocab") || !model["vocab"].is_object()) return std::unexpected("BPE model without a \"vocab\" object");
  const auto& vocab = model["vocab"];
  bpe.vocab_.reserve(vocab.size());
  for (const auto& [token, id] : vocab.items()) {
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX)
      return std::unexpected("BPE vocabulary entry \"" + token + "\" has no valid id");
    bpe.vocab_.insert_or_assign(token, static_cast<std::uint32_t>(id.get<std::uint64_t>()));
  }
  // The reverse table is filled in a second pass because its size limit depends on the full
  // vocabulary. With 1000 tokens, id 5024 still passes and 5025 is refused, which bounds the
  // resize below. Ids that no token uses stay null.
  for (const auto& [token, id] : bpe.vocab_) {
    if (id >= bpe.vocab_r_.size()) {
      // Ids are normally dense; a file whose ids leave a huge gap is not one of ours.
      if (id > bpe.vocab_.size() * 4 + 1024) return std::unexpected("BPE vocabulary id " + std::to_string(id) + " is out of range");
      bpe.vocab_r_.resize(id + 1, nullptr);
    }
    bpe.vocab_r_[id] = &token;
  }

  // Options.
  try {
    // Without an unk_token, unk_id_ stays empty, and merge_word drops characters it can't
    // represent.
    if (const auto unk = optional_string(model, "unk_token")) {
      const auto it = bpe.vocab_.find(*unk);
      if (it == bpe.vocab_.end()) return std::unexpected("BPE unk_token \"" + *unk + "\" is not in the vocabulary");
      bpe.unk_id_ = it->second;
    }
    bpe.continuing_subword_prefix_ = optional_string(model, "continuing_subword_prefix").value_or("");
    bpe.end_of_word_suffix_ = optional_string(model, "end_of_word_suffix").value_or("");
    bpe.fuse_unk_ = optional_bool(model, "fuse_unk");
    bpe.byte_fallback_ = optional_bool(model, "byte_fallback");
    bpe.ignore_merges_ = optional_bool(model, "ignore_merges");
  } catch (const BadModel& e) {
    return std::unexpected(e.what());
  }

  // Merges: the rank is the index in the list; a later duplicate replaces an earlier one.
  if (!model.contains("merges") || !model["merges"].is_array()) return std::unexpected("BPE model without a \"merges\" list");
  const auto& merges = model["merges"];
  bpe.merges_.reserve(merges.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < merges.size(); ++i) {
    // A version line is skipped without using up a rank, so the first real merge still gets rank
    // 0.
    if (merges[i].is_string() && merges[i].get_ref<const std::string&>().starts_with("#version")) continue;
    auto pair = merge_pair(merges[i], i);
    if (!pair) return std::unexpected(pair.error());
    const auto& [a, b] = *pair;
    const auto a_it = bpe.vocab_.find(a);
    const auto b_it = bpe.vocab_.find(b);
    if (a_it == bpe.vocab_.end()) return std::unexpected("BPE merge token \"" + a + "\" is not in the vocabulary");
    if (b_it == bpe.vocab_.end()) return std::unexpected("BPE merge token \"" + b + "\" is not in the vocabulary");
    // The right token loses its continuation prefix before joining: with the prefix "##", "un" and
    // "##able" give "unable", which must itself be in the vocabulary.
    const std::size_t skip = std::min(bpe.continuing_subword_prefix_.size(), b.size());
    const std::string merged = a + b.substr(b.starts_with(bpe.continuing_subword_prefix_) ? skip : 0);
    const auto m_it = bpe.vocab_.find(merged);
    if (m_it == bpe.vocab_.end()) return std::unexpected("BPE merge result \"" + merged + "\" is not in the vocabulary");
    bpe.merges_.insert_or_assign(pair_key(a_it->second, b_it->second), std::pair{rank, m_it->second});
    ++rank;
  }
  return bpe;
}

std::optional<std::uint32_t> Bpe::token_to_id(std::string_view token) const {
  const auto it = vocab_.find(token);
  if (it == vocab_.end()) return std::nullopt;
  return it->second;
}

// Null means an id past the table or in a gap. The string belongs to vocab_ and lives as long as
// this object does.
const std::string* Bpe::id_to_token(std::uint32_t id) const { return id < vocab_r_.size() ? vocab_r_[id] : nullptr; }

void Bpe::encode_word(std::string_view word, std::vector<std::uint32_t>& out) const {
  if (word.empty()) return;
  // This is only a shortcut for words that are whole tokens; a word not in the vocabulary still
  // goes through the merges below.
  if (ignore_merges_) {
    if (auto id = token_to_id(word)) {
      out.push_back(*id);
      return;
    }
  }
  const bool cacheable = word.size() < kCacheMaxWordBytes;
  if (cacheable) {
    // The ids are copied out while the shared lock is held, since another thread may clear the
    // cache as soon as it is released.
    std::shared_lock lock(*cache_mutex_);
    if (const auto it = cache_.find(word); it != cache_.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
      return;
    }
  }
  // out may already hold the ids of earlier words, so only the part from here on belongs in the
  // cache.
  const std::size_t first = out.size();
  merge_word(word, out);
  if (cacheable) {
    // No lock is held while merging, so two threads may work out the same word. They get the same
    // ids, and try_emplace keeps the entry that came first. A full cache is emptied as a whole,
    // with no tracking of use.
    std::unique_lock lock(*cache_mutex_);
    if (cache_.size() >= kCacheCapacity) cache_.clear();
    cache_.try_emplace(std::string(word), out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  }
}

void Bpe::merge_word(std::string_view word, std::vector<std::uint32_t>& out) const {
  // One symbol per character (or its fallback bytes, or the unknown token).
  std::vector<Symbol> symbols;
  symbols.reserve(word.size());
  // The symbols form a linked list inside the vector: prev and next are indexes, with -1 at either
  // end. Merging relinks neighbours and never moves an element.
  auto add = [&](std::uint32_t id, std::uint32_t len) {
    const auto n = static_cast<std::int32_t>(symbols.size());
    if (!symbols.empty()) symbols.back().next = n;
    symbols.push_back({id, n - 1, -1, len});
  };
  std::uint32_t unk_len = 0;  // bytes of a pending unknown token, 0 for none
  std::string key;
  for (std::size_t i = 0; i < word.size();) {
    const std::size_t start = i;
    next_code_point(word, i);
    const auto char_len = static_cast<std::uint32_t>(i - start);
    // With the prefix "##" and the suffix "</w>", the word "ab" is looked up as "a" and then
    // "##b</w>".
    key.assign(start == 0 ? "" : continuing_subword_prefix_);
    key.append(word.substr(start, char_len));
    if (i == word.size()) key += end_of_word_suffix_;
    if (const auto it = vocab_.find(key); it != vocab_.end()) {
      // The pending unknown token goes in before the known character to keep text order. unk_len
      // is nonzero only when unk_id_ is set, so the dereference holds.
      if (unk_len) add(*unk_id_, unk_len), unk_len = 0;
      add(it->second, char_len);
      continue;
    }
    if (byte_fallback_) {
      std::vector<std::uint32_t> bytes;
      // The fallback spells the whole key, prefix and suffix included: "é" becomes <0xC3> and
      // <0xA9>. It is all or nothing; if one byte has no token, the character is treated as
      // unknown.
      for (unsigned char b : key) {
        char name[7];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        const auto it = vocab_.find(std::string_view(name));
        if (it == vocab_.end()) break;
        bytes.push_back(it->second);
      }
      if (bytes.size() == key.size()) {
        for (auto id : bytes) add(id, 1);
        continue;
      }
    }
    if (unk_id_) {
      // Three unknown characters in a row give three unknown tokens, or a single one covering all
      // their bytes when fuse_unk_ is set.
      if (unk_len && !fuse_unk_) add(*unk_id_, unk_len), unk_len = 0;
      unk_len += char_len;
    }
  }
  if (unk_len) add(*unk_id_, unk_len);

  // Merge the pair of lowest rank (the leftmost among equals) until none is left.
  struct Merge {
    std::uint32_t rank;
    std::int32_t pos;
    std::uint32_t new_id;
    bool operator>(const Merge& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
  };
  // std::greater turns the queue into a min-heap: rank 1 at position 5 comes out before rank 3 at
  // position 0.
  std::priority_queue<Merge, std::vector<Merge>, std::greater<>> queue;
  auto push_pair = [&](std::int32_t pos) {
    const auto& left = symbols[static_cast<std::size_t>(pos)];
    if (left.next < 0) return;
    const auto it = merges_.find(pair_key(left.id, symbols[static_cast<std::size_t>(left.next)].id));
    if (it != merges_.end()) queue.push({it->second.first, pos, it->second.second});
  };
  for (std::int32_t pos = 0; pos + 1 < static_cast<std::int32_t>(symbols.size()); ++pos) push_pair(pos);
  while (!queue.empty()) {
    const Merge top = queue.top();
    queue.pop();
    auto& left = symbols[static_cast<std::size_t>(top.pos)];
    // Entries are never removed from the queue when a merge outdates them, only skipped here. In
    // "abc", once "a b" has merged, the queued "b c" finds its left symbol with length 0.
    if (left.len == 0 || left.next < 0) continue;
    const auto right_pos = static_cast<std::size_t>(left.next);
    const Symbol right = symbols[right_pos];
    // A queued pair whose symbols changed since is stale.
    const auto it = merges_.find(pair_key(left.id, right.id));
    if (it == merges_.end() || it->second.second != top.new_id) continue;
    // The left slot takes the merged symbol and the right one is only marked dead, so vector order
    // stays text order for the final loop.
    left.id = top.new_id;
    left.len += right.len;
    left.next = right.next;
    symbols[right_pos].len = 0;
    if (right.next >= 0) symbols[static_cast<std::size_t>(right.next)].prev = top.pos;
    // The merged symbol has a new id, so the pairs on both sides of it are looked up afresh.
    if (left.prev >= 0) push_pair(left.prev);
    push_pair(top.pos);
  }

  // The symbols left, in order.
  for (const auto& s : symbols) {
    if (s.len != 0) out.push_back(s.id);
  }
}

}  // namespace voxalune::llm::detail
