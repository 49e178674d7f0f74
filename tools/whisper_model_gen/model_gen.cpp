/*
 * Writes a synthetic speech model in the ggml file layout that whisper.cpp loads: header, mel
 * filters, vocabulary, then tensors, one after another without an index. A preset supplies the
 * dimensions, tensors() turns them into a list of names and shapes, and write_whisper_model fills
 * and stores each entry. One random stream runs through filters, vocabulary and weights in that
 * order, so an extra draw or a moved tensor changes all random values after it.
 */
#include "model_gen.h"

#include <ggml.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

namespace voxalune::tools {
namespace {

constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kFftBins = 201;
constexpr std::int32_t kEnglishEndOfText = 50256;  // first special token of the English vocabulary

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float uniform(float bound) {  // in [-bound, bound)
    // The 24 bits kept fit a float exactly. Dividing by 2^24 gives [0, 1), which is then stretched
    // to [-1, 1); a draw of 2^23 becomes 0.
    return (static_cast<float>(next() >> 40) / 16777216.0f * 2.0f - 1.0f) * bound;
  }

 private:
  std::uint64_t state_;
};

// Writes values as they lie in memory, with no padding and in the byte order of the host. A failed
// stream stays failed and ignores later writes, so single writes are not checked.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  bool ok() const { return static_cast<bool>(out_); }
  void i32(std::int32_t v) { bytes(&v, sizeof v); }
  void u32(std::uint32_t v) { bytes(&v, sizeof v); }
  void bytes(const void* data, std::size_t n) { out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n)); }

 private:
  std::ofstream out_;
};

// Printable ASCII, the space, then made-up words and word pieces: every prompt in ASCII can
// be tokenized, and every transcript is valid UTF-8.
std::vector<std::string> vocabulary(std::int32_t count, Random& random) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vo", "zu", "pi", "do", "fa",
                                           "gi", "ho", "ju", "be", "an", "or", "el", "is", "um", "ta", "co", "ri"};
  std::vector<std::string> tokens;
  std::set<std::string> used;
  // 94 printable characters and the space make 95 fixed tokens; a count of 95 or less adds no
  // words.
  for (char c = '!'; c <= '~'; ++c) tokens.emplace_back(1, c);
  tokens.emplace_back(" ");
  for (const auto& t : tokens) used.insert(t);
  while (static_cast<std::int32_t>(tokens.size()) < count) {
    // About seven words in ten begin with a space and so start a new word in the transcript; the
    // others continue the one before.
    std::string word = random.next() % 10 < 7 ? " " : "";
    const int syllables = 1 + static_cast<int>(random.next() % 4);
    // A word that is already taken grows by further syllables until it is new, so no token text
    // occurs twice.
    for (int i = 0; i < syllables; ++i) word += kSyllables[random.next() % std::size(kSyllables)];
    while (!used.insert(word).second) word += kSyllables[random.next() % std::size(kSyllables)];
    tokens.push_back(std::move(word));
  }
  return tokens;
}

// Describes one tensor without its data. kind decides both how the values are drawn and which type
// they are stored in.
struct Tensor {
  std::string name;
  std::vector<std::int32_t> ne;  // ggml order
  enum Kind { kWeight, kConv, kBias, kNormWeight, kNormBias, kEmbedding } kind;
  // Number of inputs summed into one output; read only for kWeight and kConv, where it sets the
  // range of the random values.
  std::int32_t fan_in = 1;
};

// Lists the tensors in file order. An encoder block has 15 and a decoder block 24, because
// cross-attention adds nine; the "test" preset comes to 50 in all.
std::vector<Tensor> tensors(const WhisperModelRecipe& s) {
  const std::int32_t n = s.n_state;
  std::vector<Tensor> list;
  auto block = [&](const std::string& prefix, bool cross) {
    list.push_back({prefix + "mlp_ln.weight", {n}, Tensor::kNormWeight});
    list.push_back({prefix + "mlp_ln.bias", {n}, Tensor::kNormBias});
    list.push_back({prefix + "mlp.0.weight", {n, 4 * n}, Tensor::kWeight, n});
    list.push_back({prefix + "mlp.0.bias", {4 * n}, Tensor::kBias});
    // Projects back from the widened layer, so its fan-in is 4 * n rather than n.
    list.push_back({prefix + "mlp.2.weight", {4 * n, n}, Tensor::kWeight, 4 * n});
    list.push_back({prefix + "mlp.2.bias", {n}, Tensor::kBias});
    for (std::string attn : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
      list.push_back({prefix + attn + "_ln.weight", {n}, Tensor::kNormWeight});
      list.push_back({prefix + attn + "_ln.bias", {n}, Tensor::kNormBias});
      list.push_back({prefix + attn + ".query.weight", {n, n}, Tensor::kWeight, n});
      list.push_back({prefix + attn + ".query.bias", {n}, Tensor::kBias});
      // Whisper's key projection has no bias, unlike query, value and out.
      list.push_back({prefix + attn + ".key.weight", {n, n}, Tensor::kWeight, n});
      list.push_back({prefix + attn + ".value.weight", {n, n}, Tensor::kWeight, n});
      list.push_back({prefix + attn + ".value.bias", {n}, Tensor::kBias});
      list.push_back({prefix + attn + ".out.weight", {n, n}, Tensor::kWeight, n});
      list.push_back({prefix + attn + ".out.bias", {n}, Tensor::kBias});
    }
  };
  list.push_back({"encoder.positional_embedding", {n, kAudioCtx}, Tensor::kEmbedding});
  // A kernel of width 3 over n_mels channels sums 3 * n_mels inputs. The bias has a leading 1 so
  // that it spreads over the time axis.
  list.push_back({"encoder.conv1.weight", {3, s.n_mels, n}, Tensor::kConv, 3 * s.n_mels});
  list.push_back({"encoder.conv1.bias", {1, n}, Tensor::kBias});
  list.push_back({"encoder.conv2.weight", {3, n, n}, Tensor::kConv, 3 * n});
  list.push_back({"encoder.conv2.bias", {1, n}, Tensor::kBias});
  list.push_back({"encoder.ln_post.weight", {n}, Tensor::kNormWeight});
  list.push_back({"encoder.ln_post.bias", {n}, Tensor::kNormBias});
  for (int i = 0; i < s.n_audio_layer; ++i) block("encoder.blocks." + std::to_string(i) + ".", false);
  list.push_back({"decoder.positional_embedding", {n, kTextCtx}, Tensor::kEmbedding});
  list.push_back({"decoder.token_embedding.weight", {n, s.n_vocab}, Tensor::kWeight, n});
  list.push_back({"decoder.ln.weight", {n}, Tensor::kNormWeight});
  list.push_back({"decoder.ln.bias", {n}, Tensor::kNormBias});
  for (int i = 0; i < s.n_text_layer; ++i) block("decoder.blocks." + std::to_string(i) + ".", true);
  return list;
}

// Type 1 takes the default branch; write_whisper_model has already rejected values other than 0, 1
// and 7.
ggml_type weight_type(std::int32_t ftype) {
  switch (ftype) {
    case 0: return GGML_TYPE_F32;
    case 7: return GGML_TYPE_Q8_0;
    default: return GGML_TYPE_F16;
  }
}

}  // namespace

// Sets only the dimensions and the vocabulary size; the other recipe fields keep their defaults.
// An unknown name gives nullopt.
std::optional<WhisperModelRecipe> whisper_preset(std::string_view name, bool multilingual) {
  WhisperModelRecipe recipe;
  if (name == "test") {
    recipe.n_state = 64, recipe.n_head = 2, recipe.n_audio_layer = 1, recipe.n_text_layer = 1;
  } else if (name == "tiny") {
    recipe.n_state = 384, recipe.n_head = 6, recipe.n_audio_layer = 4, recipe.n_text_layer = 4;
  } else if (name == "base") {
    recipe.n_state = 512, recipe.n_head = 8, recipe.n_audio_layer = 6, recipe.n_text_layer = 6;
  } else {
    return std::nullopt;
  }
  // The sizes differ by one token, and write_whisper_model recognises an English model by the
  // exact value 51864.
  recipe.n_vocab = multilingual ? 51865 : 51864;
  return recipe;
}

// The recipe is checked before the file is opened, because opening truncates what is there. Rows
// of the quantized matrices are n_state or 4 * n_state long, so testing n_state covers both.
std::expected<void, std::string> write_whisper_model(const std::filesystem::path& path, const WhisperModelRecipe& recipe) {
  if (recipe.ftype != 0 && recipe.ftype != 1 && recipe.ftype != 7) return std::unexpected(std::string("unsupported ftype"));
  if (recipe.ftype == 7 && recipe.n_state % 32 != 0) return std::unexpected(std::string("Q8_0 needs a width divisible by 32"));
  Writer out(path);
  if (!out.ok()) return std::unexpected("cannot write " + path.string());
  Random random(recipe.seed);

  // Header.
  out.u32(0x67676d6c);
  // The fields have no names, so their order is the format. Width and head count appear twice,
  // once for the encoder and once for the decoder.
  for (std::int32_t v : {recipe.n_vocab, kAudioCtx, recipe.n_state, recipe.n_head, recipe.n_audio_layer, kTextCtx, recipe.n_state,
                         recipe.n_head, recipe.n_text_layer, recipe.n_mels, recipe.ftype})
    out.i32(v);

  // Mel filters: small positive weights.
  out.i32(recipe.n_mels);
  out.i32(kFftBins);
  for (std::int32_t i = 0; i < recipe.n_mels * kFftBins; ++i) {
    // Shifts [-0.005, 0.005) up to between 0 and 0.01, so no weight is negative.
    float v = 0.005f + random.uniform(0.005f);
    out.bytes(&v, sizeof v);
  }

  // Vocabulary up to the first special token; whisper.cpp adds the special tokens itself.
  const std::int32_t text_tokens = recipe.n_vocab == 51864 ? kEnglishEndOfText : kEnglishEndOfText + 1;
  out.i32(text_tokens);
  for (const auto& token : vocabulary(text_tokens, random)) {
    // The length precedes the bytes, which have no terminator.
    out.u32(static_cast<std::uint32_t>(token.size()));
    out.bytes(token.data(), token.size());
  }

  // Tensors: unit-variance projections, small biases, identity layer norms.
  const ggml_type wtype = weight_type(recipe.ftype);
  // Convolution kernels have rows of 3 values, which cannot fill a Q8_0 block of 32, so they stay
  // in F16 in a quantized model.
  const ggml_type ctype = recipe.ftype == 0 ? GGML_TYPE_F32 : GGML_TYPE_F16;
  std::vector<float> values;
  std::vector<char> packed;
  for (const Tensor& t : tensors(recipe)) {
    std::int64_t count = 1;
    for (std::int32_t d : t.ne) count *= d;
    values.resize(static_cast<std::size_t>(count));
    for (float& v : values) {
      switch (t.kind) {
        case Tensor::kWeight:
        // A uniform value in [-b, b) has variance b * b / 3, so this bound gives 1 / fan_in and
        // keeps the variance of a sum of fan_in inputs near that of one input. A fan-in of 64
        // gives a bound of about 0.217.
        case Tensor::kConv: v = random.uniform(std::sqrt(3.0f / static_cast<float>(t.fan_in))); break;
        case Tensor::kBias: v = random.uniform(0.02f); break;
        case Tensor::kNormWeight: v = 1.0f; break;
        case Tensor::kNormBias: v = 0.0f; break;
        case Tensor::kEmbedding: v = random.uniform(0.1f); break;
      }
    }
    const ggml_type type = t.kind == Tensor::kWeight ? wtype : t.kind == Tensor::kConv ? ctype : GGML_TYPE_F32;
    const std::int64_t row = t.ne[0];
    // All dimensions after the first count as rows. For shape {64, 256} that is 256 rows, in Q8_0
    // of 68 bytes each, 17408 bytes in total.
    const std::int64_t rows = count / row;
    packed.resize(ggml_row_size(type, row) * static_cast<std::size_t>(rows));
    if (type == GGML_TYPE_F32) {
      std::memcpy(packed.data(), values.data(), packed.size());
    } else if (type == GGML_TYPE_F16) {
      ggml_fp32_to_fp16_row(values.data(), reinterpret_cast<ggml_fp16_t*>(packed.data()), count);
    } else {
      ggml_quantize_chunk(type, values.data(), packed.data(), 0, rows, row, nullptr);
    }
    // Each tensor carries its own small header: dimension count, name length, type, dimensions and
    // name. The data follows directly, so its size must match the shape and type for the next
    // header to be found.
    out.i32(static_cast<std::int32_t>(t.ne.size()));
    out.i32(static_cast<std::int32_t>(t.name.size()));
    out.i32(static_cast<std::int32_t>(type));
    for (std::int32_t d : t.ne) out.i32(d);
    out.bytes(t.name.data(), t.name.size());
    out.bytes(packed.data(), packed.size());
  }
  if (!out.ok()) return std::unexpected("cannot write " + path.string());
  return {};
}

}  // namespace voxalune::tools
