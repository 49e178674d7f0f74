/*
 * Builds a vocabulary, metadata and weights in memory from one recipe and writes them as a GGUF
 * file, then describes the same vocabulary in a tokenizer.json. The vocabulary comes first,
 * because token ids fix the row numbers in the embedding and output matrices as well as the ids in
 * both files. Merges are learned from the corpus by a small BPE trainer, and random weights depend
 * only on the seed, the tensor name and the scale, so equal recipes give equal values.
 * TensorWriter owns the tensor data and has to outlive the GGUF write, since the gguf context only
 * points at it.
 */
#include "model_gen.h"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace voxalune::fixtures {
namespace {

// Text the merges are learned from: plain English in the register of dictated notes.
constexpr std::string_view kCorpus =
    "Fix the grammar of this voice transcript. Remove filler words: um, uh, like, basically, "
    "you know, I mean, right, honestly. Fix verb tenses, subject-verb agreement, and awkward "
    "phrasing. Keep all original ideas and do not add or remove content. Output only the "
    "corrected sentence. No explanation. No labels.\n"
    "Fix the grammar of this software engineering voice note. Preserve every technical term "
    "exactly as written: API, CLI, SDK, function names, variable names, package names, URLs, "
    "version numbers, acronyms. Do not simplify or rephrase any technical concept.\n"
    "Lightly clean this voice transcript. Remove only clear fillers. Fix obvious grammar "
    "mistakes. Keep contractions, slang, and informal language. Change as little as possible.\n"
    "Polish this voice transcript for clarity and narrative flow. Fix grammar and punctuation. "
    "Keep the speaker's voice, metaphors, vivid language, and emotional tone intact. Improve "
    "sentence rhythm only where it sounds awkward.\n"
    "Rewrite this voice transcript in formal business English. Replace informal words: gonna, "
    "wanna, kinda. Remove redundant phrases. Be concise and direct.\n"
    "So um I was thinking that we should like meet tomorrow at the office and you know talk "
    "about the new release. The meeting is at ten and it should not take more than an hour. "
    "I think the team is going to be there, and the manager said she would bring the notes. "
    "We need to send the report to the client before the end of the week, and then we can "
    "start on the next part of the project. Please remember to check the numbers in the "
    "spreadsheet, because the totals did not match last time. Thanks everyone, see you there.\n"
    "system\nuser\nassistant\n\n";

// GPT-2's printable bytes keep their code point; the other 68 follow from U+0100 on.
struct ByteTable {
  // Holds the printable bytes in ascending order, then the rest. With the three default markers in
  // front, '!' (0x21) is entry 0 and gets id 3 in the llama layout, but id 0 in the qwen2 layout.
  std::vector<uint8_t> order;          // id -> byte
  std::string to_unicode[256];         // byte -> UTF-8 of its code point
};

// Encodes code points up to U+FFFF; larger ones would need a fourth byte. U+0120 gives 0xC0 | 4
// and 0x80 | 0x20, so the bytes C4 A0. The byte table goes no higher than U+0143 and so needs one
// or two bytes per entry.
std::string utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Built on the first call and shared afterwards; callers may keep the reference.
const ByteTable& byte_table() {
  static const ByteTable table = [] {
    ByteTable t;
    bool printable[256] = {};
    for (int b = 0; b < 256; ++b) {
      // 0xAD, the soft hyphen, is left out of the upper range because it has no visible form.
      printable[b] = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE);
      if (printable[b]) t.order.push_back(static_cast<uint8_t>(b));
    }
    for (int b = 0; b < 256; ++b) {
      if (!printable[b]) t.order.push_back(static_cast<uint8_t>(b));
    }
    uint32_t next = 0x100;
    // next advances only for unprintable bytes, in ascending order: 0x00 becomes U+0100, the line
    // feed U+010A and the space U+0120.
    for (int b = 0; b < 256; ++b) t.to_unicode[b] = utf8(printable[b] ? b : next++);
    return t;
  }();
  return table;
}

// Bytes from 0x80 on count as letters, so a multi-byte UTF-8 character is not cut apart.
bool is_letter(unsigned char c) { return std::isalpha(c) || c >= 0x80; }
bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// A rough GPT-2 style split, enough to learn plausible merges.
std::vector<std::string> pre_split(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    auto c = static_cast<unsigned char>(text[i]);
    // A single space sticks to the word or punctuation after it: "the new" splits into "the" and "
    // new". Before a digit or more white space it does not, and is handled as white space below.
    bool lead_space = c == ' ' && i + 1 < text.size() && !is_space(text[i + 1]) &&
                      !std::isdigit(static_cast<unsigned char>(text[i + 1]));
    // From here c is the character behind the space and picks the branch, while start still
    // includes the space.
    if (lead_space) c = static_cast<unsigned char>(text[++i]);
    if (is_letter(c)) {
      while (i < text.size() && is_letter(text[i])) ++i;
    } else if (std::isdigit(c)) {
      // Digits are taken one at a time, as both tokenizer.json layouts do.
      ++i;
    } else if (is_space(c)) {
      while (i < text.size() && is_space(text[i])) ++i;
    } else {
      // c is neither space, letter nor digit here, so at least one character is consumed; with the
      // other branches doing the same, the outer loop always advances.
      while (i < text.size() && !is_space(text[i]) && !is_letter(text[i]) &&
             !std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    }
    words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Trains BPE by repeatedly joining the most frequent neighbouring pair. The result is in learning
// order, which is also the priority order of the merges, and may be shorter than limit. Sorted
// maps instead of hashed ones keep the outcome the same on each run.
std::vector<std::pair<std::string, std::string>> learn_merges(uint32_t limit) {
  std::map<std::string, int> counts;
  // Equal words are handled once and weighted by their count, which gives the same pair totals as
  // walking the whole text.
  for (auto& w : pre_split(kCorpus)) ++counts[w];
  std::vector<std::pair<std::vector<std::string>, int>> words;
  for (auto& [w, n] : counts) {
    std::vector<std::string> symbols;
    // Starts from one symbol per byte, in the same byte-level form the vocabulary uses.
    for (unsigned char b : w) symbols.push_back(byte_table().to_unicode[b]);
    words.emplace_back(std::move(symbols), n);
  }
  std::vector<std::pair<std::string, std::string>> merges;
  while (merges.size() < limit) {
    std::map<std::pair<std::string, std::string>, int> pairs;
    for (auto& [symbols, n] : words)
      for (size_t k = 0; k + 1 < symbols.size(); ++k) pairs[{symbols[k], symbols[k + 1]}] += n;
    const std::pair<std::string, std::string>* best = nullptr;
    // Starting at 1 means a pair must occur at least twice to win; when none does, training stops
    // early.
    int best_count = 1;
    for (auto& [pair, n] : pairs) {
      if (n > best_count) {  // map order: the smallest pair wins a tie
        best = &pair;
        best_count = n;
      }
    }
    if (!best) break;
    auto merge = *best;
    for (auto& [symbols, n] : words) {
      std::vector<std::string> merged;
      // Replaces from left to right without overlap: for the pair (a, a), the symbols a a a become
      // aa a.
      for (size_t k = 0; k < symbols.size(); ++k) {
        if (k + 1 < symbols.size() && symbols[k] == merge.first && symbols[k + 1] == merge.second) {
          merged.push_back(merge.first + merge.second);
          // Skips the second half of the pair, which is already part of the merged symbol.
          ++k;
        } else {
          merged.push_back(symbols[k]);
        }
      }
      symbols = std::move(merged);
    }
    merges.push_back(std::move(merge));
  }
  return merges;
}

// splitmix64: the same numbers on every platform.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float uniform(float scale) {  // in [-scale, scale)
    // The top 24 bits fit a float exactly. Dividing by 2^23 gives [0, 2) and subtracting 1 gives
    // [-1, 1); a draw of 2^23 becomes 0.
    return scale * (static_cast<float>(next() >> 40) / static_cast<float>(1u << 23) - 1.0f);
  }
};

// Mixes in one byte at a time by xor and multiplication, wrapping at 64 bits, so the order of the
// characters counts. It is used instead of std::hash, whose values differ between standard
// libraries.
uint64_t name_hash(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Lets unique_ptr release the C library's contexts on each return path.
struct ggml_context_deleter {
  void operator()(ggml_context* ctx) const { ggml_free(ctx); }
};
struct gguf_context_deleter {
  void operator()(gguf_context* ctx) const { gguf_free(ctx); }
};

// Adds tensors to a gguf context that it borrows and does not free. Its own ggml context holds
// tensor headers only; the data lives in buffers_.
class TensorWriter {
 public:
  TensorWriter(gguf_context* gguf, bool q8_0) : gguf_(gguf), q8_0_(q8_0) {
    // The final true turns off data allocation, so the pool needs room only for headers, 4096 of
    // them. A llama layer uses 9 and a qwen2 layer 12.
    ggml_init_params params{ggml_tensor_overhead() * 4096, nullptr, true};
    ctx_.reset(ggml_init(params));
  }

  // values are row-major: ne1 rows of ne0 values. Vectors stay F32.
  void add(const std::string& name, int64_t ne0, int64_t ne1, std::vector<float> values) {
    // Matrices follow the recipe; anything with a single row, such as norms and biases, stays in
    // F32.
    const bool quantize = q8_0_ && ne1 > 1;
    const ggml_type type = quantize ? GGML_TYPE_Q8_0 : GGML_TYPE_F32;
    ggml_tensor* t = ne1 > 1 ? ggml_new_tensor_2d(ctx_.get(), type, ne0, ne1)
                             : ggml_new_tensor_1d(ctx_.get(), type, ne0);
    // The name must be set before the tensor is added, because the data is attached by looking
    // that name up.
    ggml_set_name(t, name.c_str());
    std::vector<uint8_t> data;
    if (quantize) {
      // Q8_0 packs 32 values into 34 bytes, so a row of 64 values takes 68 bytes. That is why row
      // lengths must be multiples of 32.
      data.resize(ggml_row_size(type, ne0) * ne1);
      ggml_quantize_chunk(type, values.data(), data.data(), 0, ne1, ne0, nullptr);
    } else {
      data.resize(values.size() * sizeof(float));
      std::memcpy(data.data(), values.data(), data.size());
    }
    // gguf keeps the raw pointer until the file is written. Moving a vector keeps its heap block,
    // so the pointers stay valid when buffers_ grows.
    buffers_.push_back(std::move(data));
    gguf_add_tensor(gguf_, t);
    gguf_set_tensor_data(gguf_, name.c_str(), buffers_.back().data());
  }

 private:
  gguf_context* gguf_;
  bool q8_0_;
  std::unique_ptr<ggml_context, ggml_context_deleter> ctx_;
  std::vector<std::vector<uint8_t>> buffers_;
};

// Seeds a separate stream per tensor name, so adding, dropping or reordering tensors leaves the
// values of the others unchanged.
std::vector<float> random_values(const ModelRecipe& recipe, const std::string& name, size_t n, float scale) {
  Random random{recipe.seed ^ name_hash(name)};
  std::vector<float> values(n);
  for (auto& v : values) v = random.uniform(scale);
  return values;
}

}  // namespace

// Gives 576 / 9 = 64 values per head, and both row lengths, 576 and 1536, are multiples of 32 as
// Q8_0 requires. Merges stay at the recipe's default, so filler tokens make up most of the
// vocabulary.
ModelRecipe smollm2_135m_recipe() {
  ModelRecipe recipe;
  recipe.architecture = "llama";
  recipe.embedding = 576;
  recipe.layers = 30;
  recipe.heads = 9;
  recipe.kv_heads = 3;
  recipe.feed_forward = 1536;
  recipe.context = 8192;
  recipe.vocab_size = 49152;
  recipe.q8_0 = true;
  recipe.tied_output = true;
  return recipe;
}

// Maps each byte on its own, so even an incomplete UTF-8 sequence becomes valid text: the two
// bytes C3 A9 turn into the two characters U+00C3 and U+00A9.
std::string byte_level(std::string_view raw) {
  std::string out;
  for (unsigned char b : raw) out += byte_table().to_unicode[b];
  return out;
}

// Checks the recipe and script before touching the disk. The GGUF file is written first, so an
// error on the tokenizer leaves it in place. On success the vocabulary is returned, with each
// token at the index of its id.
std::expected<GeneratedVocab, std::string> write_model(const ModelRecipe& recipe,
                                                       const std::filesystem::path& gguf_path,
                                                       const std::filesystem::path& tokenizer_path) {
  const bool qwen2 = recipe.architecture == "qwen2";
  if (!qwen2 && recipe.architecture != "llama") return std::unexpected("unknown architecture " + recipe.architecture);
  // The zero tests come first so that the remainders never divide by zero. The defaults give 64 /
  // 4 = 16 values per head and two query heads per kv head.
  if (recipe.heads == 0 || recipe.embedding % recipe.heads != 0 || recipe.kv_heads == 0 ||
      recipe.heads % recipe.kv_heads != 0)
    return std::unexpected("embedding, heads and kv heads do not divide");
  if (recipe.q8_0 && (recipe.embedding % 32 != 0 || recipe.feed_forward % 32 != 0))
    return std::unexpected("Q8_0 needs rows that are multiples of 32");
  // With tied matrices a chain token's output row would be its own embedding, so it would predict
  // itself instead of its successor.
  if (!recipe.script.empty() && recipe.tied_output) return std::unexpected("a scripted model needs its own output matrix");

  // Vocabulary: markers, bytes, merge results, script tokens, fillers (qwen2: markers last).
  GeneratedVocab vocab;
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<int32_t> types;
  // Gives the next free id to a new token and ignores a known one, which keeps its first id and
  // type. tokens and types grow together and must stay the same length.
  auto add_token = [&](const std::string& token, int32_t type) {
    if (ids.contains(token)) return;
    ids.emplace(token, static_cast<uint32_t>(vocab.tokens.size()));
    vocab.tokens.push_back(token);
    types.push_back(type);
  };
  auto add_markers = [&] {
    for (auto& m : recipe.markers) add_token(m, 3);
  };
  if (!qwen2) add_markers();
  // All 256 bytes get a token, so any input text can be encoded without an unknown token.
  for (uint8_t b : byte_table().order) add_token(byte_table().to_unicode[b], 1);
  for (auto& [a, b] : learn_merges(recipe.merges)) {
    add_token(a + b, 1);
    // The merge is recorded even if its result was already a token. A plain space can separate the
    // halves because byte-level symbols write a space as U+0120.
    vocab.merges.push_back(a + " " + b);
  }
  std::set<std::string> marker_set(recipe.markers.begin(), recipe.markers.end());
  // Markers are skipped because add_markers handles them; in the qwen2 layout they would otherwise
  // get an ordinary type and an id ahead of the fillers.
  for (auto& entry : recipe.script)
    if (!marker_set.contains(entry)) add_token(byte_level(entry), 1);
  // Reserves room for the qwen2 markers added after the fillers: with vocab_size 1000 and three
  // markers, filling stops at 997.
  const size_t tail = qwen2 ? recipe.markers.size() : 0;
  // A filler that already exists adds nothing and the loop tries the next number. A vocabulary
  // already at or above vocab_size is neither padded nor cut.
  for (uint32_t n = 0; vocab.tokens.size() + tail < recipe.vocab_size; ++n)
    add_token(byte_level(" filler" + std::to_string(n)), 1);
  if (qwen2) add_markers();
  const auto n_vocab = static_cast<int64_t>(vocab.tokens.size());

  // The answer: a chain of token ids from the prompt's closing line feed on.
  std::vector<uint32_t> chain;
  if (!recipe.script.empty()) {
    // The script ["Hi", "<|im_end|>"] gives a chain of three ids: line feed, Hi, <|im_end|>. The
    // lookups succeed because these tokens were all added above.
    chain.push_back(ids.at(byte_level("\n")));
    for (auto& entry : recipe.script)
      chain.push_back(ids.at(marker_set.contains(entry) ? entry : byte_level(entry)));
    // The next token depends on the current one alone, so a repeated token would need two
    // successors.
    if (std::set<uint32_t>(chain.begin(), chain.end()).size() != chain.size())
      return std::unexpected("script tokens must be distinct and differ from the line feed");
    // Each chain token takes one embedding axis, the line feed included: a width of 64 allows 63
    // script entries.
    if (chain.size() > recipe.embedding) return std::unexpected("script longer than the embedding");
  }

  // Metadata.
  std::unique_ptr<gguf_context, gguf_context_deleter> gguf(gguf_init_empty());
  gguf_context* g = gguf.get();
  const std::string& arch = recipe.architecture;
  // Model settings are stored under the architecture's name, for example llama.context_length.
  auto key = [&](const char* name) { return arch + "." + name; };
  gguf_set_val_str(g, "general.architecture", arch.c_str());
  gguf_set_val_str(g, "general.name", qwen2 ? "synthetic-qwen2" : "synthetic-llama");
  gguf_set_val_u32(g, "general.file_type", recipe.q8_0 ? 7 : 0);
  gguf_set_val_u32(g, key("context_length").c_str(), recipe.context);
  gguf_set_val_u32(g, key("embedding_length").c_str(), recipe.embedding);
  gguf_set_val_u32(g, key("block_count").c_str(), recipe.layers);
  gguf_set_val_u32(g, key("feed_forward_length").c_str(), recipe.feed_forward);
  gguf_set_val_u32(g, key("attention.head_count").c_str(), recipe.heads);
  gguf_set_val_u32(g, key("attention.head_count_kv").c_str(), recipe.kv_heads);
  gguf_set_val_f32(g, key("attention.layer_norm_rms_epsilon").c_str(), 1e-5f);
  gguf_set_val_f32(g, key("rope.freq_base").c_str(), qwen2 ? 1000000.0f : 100000.0f);
  gguf_set_val_str(g, "tokenizer.ggml.model", "gpt2");
  gguf_set_val_str(g, "tokenizer.ggml.pre", qwen2 ? "qwen2" : "smollm");
  {
    std::vector<const char*> tokens;
    for (auto& t : vocab.tokens) tokens.push_back(t.c_str());
    gguf_set_arr_str(g, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
    // Types are matched to tokens by position.
    gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
    std::vector<const char*> merges;
    for (auto& m : vocab.merges) merges.push_back(m.c_str());
    gguf_set_arr_str(g, "tokenizer.ggml.merges", merges.data(), merges.size());
  }
  // A marker missing from the recipe falls back to id 0.
  auto marker_id = [&](const char* m) { return ids.contains(m) ? ids.at(m) : 0u; };
  gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", marker_id(qwen2 ? "<|endoftext|>" : "<|im_start|>"));
  gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id",
                   ids.contains("<|im_end|>") ? ids.at("<|im_end|>") : marker_id("<|endoftext|>"));
  gguf_set_val_u32(g, "tokenizer.ggml.padding_token_id", marker_id("<|endoftext|>"));
  gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", false);

  // Weights. A scripted model has its layers' outputs at zero, so the last hidden state is
  // the embedding of the current token; each chain token gets its own embedding axis, and
  // the output row of its successor a large weight on that axis.
  const int64_t E = recipe.embedding;
  const int64_t head_dim = E / recipe.heads;
  // Equals E, since heads divides the embedding. With the defaults, q_dim is 64 and kv_dim is 16 *
  // 2 = 32.
  const int64_t q_dim = head_dim * recipe.heads;
  const int64_t kv_dim = head_dim * recipe.kv_heads;
  const int64_t ff = recipe.feed_forward;
  const bool scripted = !recipe.script.empty();
  TensorWriter writer(g, recipe.q8_0);
  auto ones = [](int64_t n) { return std::vector<float>(n, 1.0f); };

  auto embd = random_values(recipe, "token_embd.weight", E * n_vocab, 0.1f);
  // Clears the random row first, so that chain token k is exactly the unit vector of axis k.
  for (size_t k = 0; k < chain.size(); ++k) {
    float* row = embd.data() + chain[k] * E;
    std::fill(row, row + E, 0.0f);
    row[k] = 1.0f;
  }
  writer.add("token_embd.weight", E, n_vocab, std::move(embd));
  writer.add("output_norm.weight", E, 1, ones(E));
  if (!recipe.tied_output) {
    // The noise is kept small in a scripted model. With E = 64, normalising a unit vector scales
    // its 1 to about 8, so the successor scores about 80 and the other tokens at most about 0.16.
    auto out = random_values(recipe, "output.weight", E * n_vocab, scripted ? 0.02f : 0.1f);
    for (size_t k = 0; k < chain.size(); ++k) {
      // The last token leads back to chain[1], not chain[0], so the loop repeats the script
      // without the line feed. chain[1] exists because a non-empty chain has at least one script
      // entry.
      const uint32_t next = k + 1 < chain.size() ? chain[k + 1] : chain[1];
      out[next * E + k] = 10.0f;
    }
    writer.add("output.weight", E, n_vocab, std::move(out));
  }
  for (uint32_t layer = 0; layer < recipe.layers; ++layer) {
    const std::string blk = "blk." + std::to_string(layer) + ".";
    // ne0 is the input width and ne1 the output width. With zero set, the tensor is all zeros
    // instead of random.
    auto weights = [&](const std::string& name, int64_t ne0, int64_t ne1, bool zero = false) {
      writer.add(blk + name, ne0, ne1,
                 zero ? std::vector<float>(ne0 * ne1, 0.0f) : random_values(recipe, blk + name, ne0 * ne1, 0.1f));
    };
    writer.add(blk + "attn_norm.weight", E, 1, ones(E));
    weights("attn_q.weight", E, q_dim);
    weights("attn_k.weight", E, kv_dim);
    weights("attn_v.weight", E, kv_dim);
    if (qwen2) {
      weights("attn_q.bias", q_dim, 1);
      weights("attn_k.bias", kv_dim, 1);
      weights("attn_v.bias", kv_dim, 1);
    }
    // This and ffn_down are the last matrices of the layer's two branches. At zero they add
    // nothing to the residual stream, so the other weights can stay random.
    weights("attn_output.weight", q_dim, E, scripted);
    writer.add(blk + "ffn_norm.weight", E, 1, ones(E));
    weights("ffn_gate.weight", E, ff);
    weights("ffn_up.weight", E, ff);
    weights("ffn_down.weight", ff, E, scripted);
  }

  // An error here is not examined, because the write that follows then fails and is reported.
  std::error_code ec;
  if (gguf_path.has_parent_path()) std::filesystem::create_directories(gguf_path.parent_path(), ec);
  // false writes the tensor data along with the metadata, so writer's buffers must still be alive
  // here.
  if (!gguf_write_to_file(g, gguf_path.c_str(), false)) return std::unexpected("cannot write " + gguf_path.string());

  // tokenizer.json in the layout of the model family.
  using nlohmann::ordered_json;
  ordered_json added = ordered_json::array();
  for (auto& m : recipe.markers) {
    added.push_back({{"id", ids.at(m)}, {"content", m}, {"single_word", false}, {"lstrip", false},
                     {"rstrip", false}, {"normalized", false}, {"special", true}});
  }
  ordered_json vocab_json = ordered_json::object();
  // The ordered object keeps the entries in id order in the file.
  for (size_t id = 0; id < vocab.tokens.size(); ++id) vocab_json[vocab.tokens[id]] = id;
  ordered_json merges_json = ordered_json::array();
  for (auto& m : vocab.merges) {
    if (qwen2) {
      // The first space is the separator, since neither half contains one. This layout stores a
      // merge as a two-element array, the other as one string.
      auto space = m.find(' ');
      merges_json.push_back(ordered_json::array({m.substr(0, space), m.substr(space + 1)}));
    } else {
      merges_json.push_back(m);
    }
  }
  ordered_json tok = {{"version", "1.0"}, {"truncation", nullptr}, {"padding", nullptr}, {"added_tokens", added}};
  if (qwen2) {
    tok["normalizer"] = {{"type", "NFC"}};
    // The Split step does all the cutting here, so ByteLevel has its own regex off and only maps
    // bytes. The llama layout below isolates digits and leaves the rest to ByteLevel's regex.
    tok["pre_tokenizer"] = {
        {"type", "Sequence"},
        {"pretokenizers",
         ordered_json::array(
             {{{"type", "Split"},
               {"pattern",
                {{"Regex",
                  "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|"
                  "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"}}},
               {"behavior", "Isolated"},
               {"invert", false}},
              {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}}})}};
    tok["post_processor"] = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}};
    tok["decoder"] = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", false}};
  } else {
    tok["normalizer"] = nullptr;
    tok["pre_tokenizer"] = {
        {"type", "Sequence"},
        {"pretokenizers",
         ordered_json::array({{{"type", "Digits"}, {"individual_digits", true}},
                              {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}}})}};
    tok["post_processor"] = {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", false}, {"use_regex", true}};
    tok["decoder"] = {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}};
  }
  tok["model"] = {{"type", "BPE"},           {"dropout", nullptr},   {"unk_token", nullptr},
                  {"continuing_subword_prefix", nullptr}, {"end_of_word_suffix", nullptr},
                  {"fuse_unk", false},       {"byte_fallback", false}, {"ignore_merges", false},
                  {"vocab", vocab_json},     {"merges", merges_json}};
  if (tokenizer_path.has_parent_path()) std::filesystem::create_directories(tokenizer_path.parent_path(), ec);
  std::ofstream out(tokenizer_path, std::ios::binary | std::ios::trunc);
  out << tok.dump(1);
  // Closing flushes the buffer, so a late write error shows in the stream state tested next.
  out.close();
  if (!out) return std::unexpected("cannot write " + tokenizer_path.string());
  return vocab;
}

}  // namespace voxalune::fixtures
