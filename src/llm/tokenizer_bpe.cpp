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

// Missing and null both mean "not given"; any other type but a string throws BadModel.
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

}  // namespace

// ---- Vocabulary ----

std::size_t Vocabulary::slot_of(std::string_view token, std::size_t hash) const {
  // The mask replaces a modulo and works only because the table size is a power of two: grow
  // starts at 1024 and doubles.
  const std::size_t mask = slots_.size() - 1;
  // Linear probing from the hash's own slot. It returns the token's slot or the first empty one,
  // and it ends because assign keeps at least half of the slots empty.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return i;
    // A slot's entry is the index plus one, with 0 for empty. Comparing the stored hash bits first
    // avoids most text comparisons.
    if (slot.hash == static_cast<std::uint32_t>(hash) && text(entries_[slot.entry - 1]) == token) return i;
  }
}

void Vocabulary::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(old.size() * 2, 1024), Slot{0, 0});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    // A slot keeps only 32 bits of the hash, so the full value is computed again from the text.
    // The entries are known to differ, so the probe below needs no comparison.
    const std::size_t hash = hash_of(text(entries_[slot.entry - 1]));
    std::size_t i = hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void Vocabulary::assign(std::string_view token, std::uint64_t value) {
  // Growing comes before the slot is looked up, since it would invalidate the reference. With 1024
  // slots, the 513th entry gives 513 * 2 = 1026 and doubles the table.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t hash = hash_of(token);
  Slot& slot = slots_[slot_of(token, hash)];
  if (slot.entry != 0) {
    // A repeated token keeps its entry and position; only its value changes.
    entries_[slot.entry - 1].value = value;
    return;
  }
  if (entries_.size() >= UINT32_MAX - 1) throw std::length_error("too many vocabulary entries");
  entries_.push_back({text_.size(), token.size(), value});
  text_.append(token);
  // Read after the push_back, size() is the new entry's index plus one, as the slots expect.
  slot = {static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(hash)};
}

std::optional<std::uint64_t> Vocabulary::find(std::string_view token) const {
  // Without slots the mask in slot_of would wrap around and index an empty vector.
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[slot_of(token, hash_of(token))];
  if (slot.entry == 0) return std::nullopt;
  return entries_[slot.entry - 1].value;
}

// All three are emptied together, because slots refer to entries and entries to offsets in the
// text.
void Vocabulary::clear() {
  text_.clear();
  entries_.clear();
  slots_.clear();
}

// ---- The model ----

Bpe::Bpe() : cache_mutex_(std::make_unique<std::shared_mutex>()) {}
// The mutex sits behind a pointer because std::shared_mutex cannot be moved, while the model must
// be.
Bpe::Bpe(Bpe&&) noexcept = default;
Bpe& Bpe::operator=(Bpe&&) noexcept = default;
Bpe::~Bpe() = default;

// The vocabulary has to be in place first: the unknown token and both sides and the result of each
// merge are looked up in it. The call moves lists.vocab away, while the merges are read as offsets
// into lists.text.
std::expected<Bpe, std::string> Bpe::from_json(const nlohmann::json& model, BpeLists& lists) {
  Bpe bpe;
  // A dropout of null or 0 is accepted, since it changes nothing.
  if (model.contains("dropout") && !model["dropout"].is_null() &&
      !(model["dropout"].is_number() && model["dropout"].get<double>() == 0.0))
    return std::unexpected("BPE dropout is not supported");

  // Vocabulary (read aside: the document holds an empty object in its place).
  if (!model.contains("vocab") || !model["vocab"].is_object()) return std::unexpected("BPE model without a \"vocab\" object");
  bpe.vocab_ = std::move(lists.vocab);
  const auto& entries = bpe.vocab_.entries();
  // The first entry without a valid id in the order of the texts, as a sorted document lists them.
  const Vocabulary::Entry* unnamed = nullptr;
  for (const auto& entry : entries) {
    // A value above UINT32_MAX marks an entry without a usable id. Once this loop has passed,
    // narrowing the values to 32 bits loses nothing.
    if (entry.value > UINT32_MAX && (!unnamed || bpe.vocab_.text(entry) < bpe.vocab_.text(*unnamed))) unnamed = &entry;
  }
  if (unnamed) return std::unexpected("BPE vocabulary entry \"" + std::string(bpe.vocab_.text(*unnamed)) + "\" has no valid id");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(entries[i].value);
    // The reverse table grows to the highest id seen, and the limit below keeps a stray id from
    // claiming huge memory: with 1000 entries, ids up to 5024 pass.
    if (id >= bpe.vocab_r_.size()) {
      // Ids are normally dense; a file whose ids leave a huge gap is not one of ours.
      if (id > entries.size() * 4 + 1024) return std::unexpected("BPE vocabulary id " + std::to_string(id) + " is out of range");
      bpe.vocab_r_.resize(id + 1, 0);
    }
    // Stores the index plus one, so 0 can mean that no token has this id. If two entries share an
    // id, the later one is kept.
    bpe.vocab_r_[id] = static_cast<std::uint32_t>(i + 1);
  }

  // Options.
  try {
    if (const auto unk = optional_string(model, "unk_token")) {
      const auto id = bpe.token_to_id(*unk);
      if (!id) return std::unexpected("BPE unk_token \"" + *unk + "\" is not in the vocabulary");
      bpe.unk_id_ = *id;
    }
    bpe.continuing_subword_prefix_ = optional_string(model, "continuing_subword_prefix").value_or("");
    bpe.end_of_word_suffix_ = optional_string(model, "end_of_word_suffix").value_or("");
    bpe.fuse_unk_ = optional_bool(model, "fuse_unk");
    bpe.byte_fallback_ = optional_bool(model, "byte_fallback");
    bpe.ignore_merges_ = optional_bool(model, "ignore_merges");
  } catch (const BadModel& e) {
    return std::unexpected(e.what());
  }

  // Merges (read aside too): the rank is the index in the list; a later duplicate replaces an
  // earlier one. A merge is "a b" (the older form) or ["a", "b"].
  if (!model.contains("merges") || !model["merges"].is_array()) return std::unexpected("BPE model without a \"merges\" list");
  const std::string_view text = lists.text;
  bpe.merges_.reserve(lists.merges.size());
  std::uint32_t rank = 0;
  std::string merged;
  for (std::size_t i = 0; i < lists.merges.size(); ++i) {
    const auto& m = lists.merges[i];
    std::string_view a = text.substr(m.first_offset, m.first_length);
    std::string_view b = text.substr(m.second_offset, m.second_length);
    if (m.form == BpeLists::Merge::Form::kLine) {
      // A version line is skipped without using up a rank, so the first merge after a leading one
      // still has rank 0.
      if (a.starts_with("#version")) continue;
      const auto space = a.find(' ');
      if (space == std::string_view::npos || a.find(' ', space + 1) != std::string_view::npos)
        return std::unexpected("BPE merge " + std::to_string(i + 1) + " is not two tokens separated by one space");
      // b is cut from the full line before a is shortened, because both come from the same view.
      b = a.substr(space + 1);
      a = a.substr(0, space);
    } else if (m.form != BpeLists::Merge::Form::kPair) {
      return std::unexpected("BPE merge " + std::to_string(i + 1) + " is neither a string nor a pair of strings");
    }
    const auto a_id = bpe.token_to_id(a);
    const auto b_id = bpe.token_to_id(b);
    if (!a_id) return std::unexpected("BPE merge token \"" + std::string(a) + "\" is not in the vocabulary");
    if (!b_id) return std::unexpected("BPE merge token \"" + std::string(b) + "\" is not in the vocabulary");
    merged.assign(a);
    // The right side loses its continuation prefix when joined: with the prefix "##", "un" and
    // "##able" make "unable".
    merged.append(b.substr(b.starts_with(bpe.continuing_subword_prefix_) ? bpe.continuing_subword_prefix_.size() : 0));
    const auto m_id = bpe.token_to_id(merged);
    if (!m_id) return std::unexpected("BPE merge result \"" + merged + "\" is not in the vocabulary");
    // The pair of ids leads to both the rank, which orders the merges, and the id of the result,
    // so merge_word needs no text lookups while merging.
    bpe.merges_.insert_or_assign(pair_key(*a_id, *b_id), std::pair{rank, *m_id});
    ++rank;
  }
  return bpe;
}

std::optional<std::uint32_t> Bpe::token_to_id(std::string_view token) const {
  const auto value = vocab_.find(token);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::string_view> Bpe::id_to_token(std::uint32_t id) const {
  if (id >= vocab_r_.size() || vocab_r_[id] == 0) return std::nullopt;
  return vocab_.text(vocab_.entries()[vocab_r_[id] - 1]);
}

// Appends to out and leaves what it already holds. Several threads may call it at once, as the
// cache is read under a shared lock and written under an exclusive one.
void Bpe::encode_word(std::string_view word, std::vector<std::uint32_t>& out) const {
  if (word.empty()) return;
  // Only a word that is itself in the vocabulary ends here; any other still goes through the
  // merges.
  if (ignore_merges_) {
    if (auto id = token_to_id(word)) {
      out.push_back(*id);
      return;
    }
  }
  const bool cacheable = word.size() < kCacheMaxWordBytes;
  if (cacheable) {
    std::shared_lock lock(*cache_mutex_);
    if (const auto it = cache_.find(word); it != cache_.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
      return;
    }
  }
  // out may already hold the ids of earlier words, so this marks where the part to be cached
  // begins.
  const std::size_t first = out.size();
  merge_word(word, out);
  if (cacheable) {
    std::unique_lock lock(*cache_mutex_);
    // A full cache is dropped as a whole. No lock is held during merging, so two threads may work
    // out the same word; try_emplace then keeps the first result, which is equal.
    if (cache_.size() >= kCacheCapacity) cache_.clear();
    cache_.try_emplace(std::string(word), out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  }
}

// The symbols form a doubly linked list inside a vector. A merge widens the left symbol and sets
// the right one's len to 0, so positions never shift and queued ones still point to the same
// place.
void Bpe::merge_word(std::string_view word, std::vector<std::uint32_t>& out) const {
  // One symbol per character (or its fallback bytes, or the unknown token).
  std::vector<Symbol> symbols;
  symbols.reserve(word.size());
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
    // The first character goes without the prefix and the last one gets the suffix. With "##" and
    // "_", the word "ab" is looked up as "a" and "##b_".
    key.assign(start == 0 ? "" : continuing_subword_prefix_);
    key.append(word.substr(start, char_len));
    if (i == word.size()) key += end_of_word_suffix_;
    if (const auto id = token_to_id(key)) {
      if (unk_len) add(*unk_id_, unk_len), unk_len = 0;
      add(*id, char_len);
      continue;
    }
    if (byte_fallback_) {
      std::vector<std::uint32_t> bytes;
      for (unsigned char b : key) {
        // Room for six characters, such as 0xE2 in its angle brackets, and the closing zero.
        char name[7];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        const auto id = token_to_id(std::string_view(name));
        if (!id) break;
        bytes.push_back(*id);
      }
      // The fallback counts only if every byte of the key has a token; otherwise the character is
      // treated as unknown.
      if (bytes.size() == key.size()) {
        for (auto id : bytes) add(id, 1);
        continue;
      }
    }
    if (unk_id_) {
      // With fuse_unk_ off, a second unknown character first writes out the pending one. Two
      // unknown characters of 3 bytes each give two symbols of length 3, or a single one of length
      // 6 when fused.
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
    // Paired with std::greater, this puts the lowest rank on top of the queue, and the smaller
    // position first among equal ranks.
    bool operator>(const Merge& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
  };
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
    if (left.len == 0 || left.next < 0) continue;
    const auto right_pos = static_cast<std::size_t>(left.next);
    const Symbol right = symbols[right_pos];
    // A queued pair whose symbols changed since is stale.
    const auto it = merges_.find(pair_key(left.id, right.id));
    // Say b+c has rank 0, a+b rank 1 and a+bc rank 2. For "abc", b+c merges first; the queued a+b
    // then finds a beside bc, whose result is a different id, and is dropped. The a+bc pair queued
    // after the first merge gives "abc".
    if (it == merges_.end() || it->second.second != top.new_id) continue;
    left.id = top.new_id;
    left.len += right.len;
    left.next = right.next;
    symbols[right_pos].len = 0;
    if (right.next >= 0) symbols[static_cast<std::size_t>(right.next)].prev = top.pos;
    // Only the pairs on either side of the merged symbol are new, so only these two are looked up
    // and queued.
    if (left.prev >= 0) push_pair(left.prev);
    push_pair(top.pos);
  }

  // The symbols left, in order.
  for (const auto& s : symbols) {
    // Absorbed symbols have length 0. The rest are in text order, because a merge keeps the left
    // position.
    if (s.len != 0) out.push_back(s.id);
  }
}

}  // namespace voxalune::llm::detail
