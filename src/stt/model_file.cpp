#include "stt/model_file.h"

#include <ggml.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "stt/block_reader.h"
#include "util/fd.h"

namespace voxalune::stt {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
constexpr std::int32_t kQuantVersionFactor = 1000;
// The Whisper architecture: a 30 s window of 1500 encoder frames, 448 decoder positions,
// 201 frequency bins per mel filter. The vocabulary sizes are those of the English-only,
// the multilingual and the large-v3 tokenizers; whisper.cpp derives its special tokens
// and the language list from them.
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kFftBins = 201;
constexpr std::array<std::int32_t, 3> kVocabSizes{51864, 51865, 51866};
// Far above every released model; keeps the size arithmetic below far from overflow.
constexpr std::int32_t kMaxState = 16384;
constexpr std::int32_t kMaxLayers = 256;

struct Expected {
  ggml_type type;
  std::array<std::int64_t, 4> ne;
};

// All-or-nothing reads of little-endian values and byte runs.
class Reader {
 public:
  Reader(int fd, std::uint64_t size) : blocks_(fd, size) {}
  std::uint64_t remaining() const { return blocks_.remaining(); }
  bool at_end() const { return blocks_.at_end(); }
  bool skip(std::uint64_t n) { return blocks_.skip(n); }

  bool read(void* out, std::uint64_t n) { return n <= remaining() && blocks_.read(out, n) == n; }
  template <typename T>
  bool read(T& value) {
    unsigned char bytes[sizeof(T)];
    if (!read(bytes, sizeof bytes)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(bytes[i]) << (8 * i);  // little-endian
    value = static_cast<T>(v);
    return true;
  }

 private:
  BlockReader blocks_;
};

// The ftype values whisper.cpp's loader maps to a weight type; any other value aborts it.
bool known_ftype(std::int32_t ftype) { return ftype == 0 || ftype == 1 || ftype == 2 || ftype == 3 || (ftype >= 7 && ftype <= 27); }

std::optional<std::string> check_hparams(const ModelHparams& h) {
  auto in = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
  if (std::find(kVocabSizes.begin(), kVocabSizes.end(), h.n_vocab) == kVocabSizes.end())
    return "unsupported vocabulary size " + std::to_string(h.n_vocab);
  if (h.n_audio_ctx != kAudioCtx) return "unsupported audio context " + std::to_string(h.n_audio_ctx);
  if (h.n_text_ctx != kTextCtx) return "unsupported text context " + std::to_string(h.n_text_ctx);
  if (!in(h.n_audio_state, 1, kMaxState) || !in(h.n_audio_head, 1, h.n_audio_state) || h.n_audio_state % h.n_audio_head != 0)
    return "implausible encoder width or head count";
  if (h.n_text_state != h.n_audio_state || !in(h.n_text_head, 1, h.n_text_state) || h.n_text_state % h.n_text_head != 0)
    return "implausible decoder width or head count";
  if (!in(h.n_audio_layer, 1, kMaxLayers) || !in(h.n_text_layer, 1, kMaxLayers)) return "implausible layer count";
  if (h.n_mels != 80 && h.n_mels != 128) return "unsupported mel band count " + std::to_string(h.n_mels);
  if (h.ftype < 0 || !known_ftype(h.ftype % kQuantVersionFactor)) return "unknown weight type " + std::to_string(h.ftype);
  const ggml_type wtype = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(h.ftype % kQuantVersionFactor));
  // All-F32 files load, but their convolution weights are then F32 too, and ggml's CPU
  // convolution (im2col to F16) aborts the process on the first transcription.
  if (wtype == GGML_TYPE_F32) return std::string("F32 weights cannot run: the convolution needs F16");
  // Weight rows are n_state or 4·n_state long and must hold whole quantization blocks.
  if (h.n_audio_state % ggml_blck_size(wtype) != 0) return "width does not fit the weight type's blocks";
  return std::nullopt;
}

// Every tensor whisper.cpp creates for these hyperparameters, in ggml order of dimensions.
std::map<std::string, Expected> expected_tensors(const ModelHparams& h) {
  const ggml_type wtype = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(h.ftype % kQuantVersionFactor));
  const ggml_type vtype = GGML_TYPE_F16;  // the convolutions' type for every weight type that runs
  const std::int64_t s = h.n_audio_state, t = h.n_text_state;
  std::map<std::string, Expected> map;
  auto add = [&](const std::string& name, ggml_type type, std::int64_t ne0, std::int64_t ne1 = 1, std::int64_t ne2 = 1) {
    map[name] = Expected{type, {ne0, ne1, ne2, 1}};
  };
  auto block = [&](const std::string& prefix, std::int64_t n, bool cross) {
    add(prefix + "mlp_ln.weight", GGML_TYPE_F32, n);
    add(prefix + "mlp_ln.bias", GGML_TYPE_F32, n);
    add(prefix + "mlp.0.weight", wtype, n, 4 * n);
    add(prefix + "mlp.0.bias", GGML_TYPE_F32, 4 * n);
    add(prefix + "mlp.2.weight", wtype, 4 * n, n);
    add(prefix + "mlp.2.bias", GGML_TYPE_F32, n);
    for (std::string attn : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
      add(prefix + attn + "_ln.weight", GGML_TYPE_F32, n);
      add(prefix + attn + "_ln.bias", GGML_TYPE_F32, n);
      add(prefix + attn + ".query.weight", wtype, n, n);
      add(prefix + attn + ".query.bias", GGML_TYPE_F32, n);
      add(prefix + attn + ".key.weight", wtype, n, n);
      add(prefix + attn + ".value.weight", wtype, n, n);
      add(prefix + attn + ".value.bias", GGML_TYPE_F32, n);
      add(prefix + attn + ".out.weight", wtype, n, n);
      add(prefix + attn + ".out.bias", GGML_TYPE_F32, n);
    }
  };
  add("encoder.positional_embedding", GGML_TYPE_F32, s, h.n_audio_ctx);
  add("encoder.conv1.weight", vtype, 3, h.n_mels, s);
  add("encoder.conv1.bias", GGML_TYPE_F32, 1, s);
  add("encoder.conv2.weight", vtype, 3, s, s);
  add("encoder.conv2.bias", GGML_TYPE_F32, 1, s);
  add("encoder.ln_post.weight", GGML_TYPE_F32, s);
  add("encoder.ln_post.bias", GGML_TYPE_F32, s);
  for (int i = 0; i < h.n_audio_layer; ++i) block("encoder.blocks." + std::to_string(i) + ".", s, false);
  add("decoder.positional_embedding", GGML_TYPE_F32, t, h.n_text_ctx);
  add("decoder.token_embedding.weight", wtype, t, h.n_vocab);
  add("decoder.ln.weight", GGML_TYPE_F32, t);
  add("decoder.ln.bias", GGML_TYPE_F32, t);
  for (int i = 0; i < h.n_text_layer; ++i) block("decoder.blocks." + std::to_string(i) + ".", t, true);
  return map;
}

std::uint64_t bytes_of(const Expected& e) {
  return ggml_row_size(e.type, e.ne[0]) * static_cast<std::uint64_t>(e.ne[1] * e.ne[2] * e.ne[3]);
}

}  // namespace

std::expected<ModelHparams, std::string> check_model_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected("cannot read the file size: " + error.message());
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(std::string("cannot open the file"));
  Reader r(file.get(), size);

  // Header.
  std::uint32_t magic = 0;
  if (!r.read(magic) || magic != kMagic) return std::unexpected(std::string("not a ggml model file (bad magic)"));
  ModelHparams h;
  for (std::int32_t* field : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer,
                              &h.n_text_ctx, &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype})
    if (!r.read(*field)) return std::unexpected(std::string("file ends inside the header"));
  if (auto bad = check_hparams(h)) return std::unexpected(*bad);

  // Mel filters: one row of frequency bins per mel band of the encoder.
  std::int32_t n_mel = 0, n_fft = 0;
  if (!r.read(n_mel) || !r.read(n_fft)) return std::unexpected(std::string("file ends inside the mel filters"));
  if (n_mel != h.n_mels || n_fft != kFftBins) return std::unexpected(std::string("mel filters do not match the model"));
  if (!r.skip(std::uint64_t(n_mel) * std::uint64_t(n_fft) * sizeof(float)))
    return std::unexpected(std::string("file ends inside the mel filters"));

  // Vocabulary: at most n_vocab tokens, and the single space that decoding suppresses.
  std::int32_t n_tokens = 0;
  if (!r.read(n_tokens) || n_tokens < 0 || n_tokens > h.n_vocab)
    return std::unexpected(std::string("implausible vocabulary"));
  bool has_space = false;
  for (std::int32_t i = 0; i < n_tokens; ++i) {
    std::uint32_t length = 0;
    if (!r.read(length) || length > r.remaining()) return std::unexpected(std::string("file ends inside the vocabulary"));
    if (length == 1) {
      char c = 0;
      r.read(&c, 1);
      has_space = has_space || c == ' ';
    } else if (!r.skip(length)) {
      return std::unexpected(std::string("file ends inside the vocabulary"));
    }
  }
  if (!has_space) return std::unexpected(std::string("vocabulary has no space token"));

  // Tensors, up to the last byte of the file: each one expected, once, with its shape and size.
  std::map<std::string, Expected> expected = expected_tensors(h);
  std::set<std::string> seen;
  while (!r.at_end()) {
    std::int32_t n_dims = 0, name_length = 0, type = 0;
    if (!r.read(n_dims) || !r.read(name_length) || !r.read(type))
      return std::unexpected(std::string("file ends inside a tensor header"));
    if (n_dims < 1 || n_dims > 4 || name_length < 1 || name_length > 256 || type < 0 || type >= GGML_TYPE_COUNT)
      return std::unexpected(std::string("corrupt tensor header"));
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    for (std::int32_t i = 0; i < n_dims; ++i) {
      std::int32_t dim = 0;
      if (!r.read(dim) || dim < 1) return std::unexpected(std::string("corrupt tensor header"));
      ne[i] = dim;
    }
    std::string name(static_cast<std::size_t>(name_length), '\0');
    if (!r.read(name.data(), name.size())) return std::unexpected(std::string("file ends inside a tensor header"));
    auto found = expected.find(name);
    if (found == expected.end()) return std::unexpected(std::string("unknown tensor '" + name + "'"));
    if (!seen.insert(name).second) return std::unexpected(std::string("tensor '" + name + "' appears twice"));
    const Expected& want = found->second;
    if (ne != want.ne) return std::unexpected(std::string("tensor '" + name + "' has the wrong shape"));
    // The loader's own size rule: elements × the stored type's size per block of the weight type.
    const std::uint64_t elements = static_cast<std::uint64_t>(ne[0] * ne[1] * ne[2] * ne[3]);
    const std::uint64_t bytes = bytes_of(want);
    if (elements * ggml_type_size(static_cast<ggml_type>(type)) / ggml_blck_size(want.type) != bytes)
      return std::unexpected(std::string("tensor '" + name + "' has the wrong type"));
    if (!r.skip(bytes)) return std::unexpected(std::string("file ends inside tensor '" + name + "'"));
  }
  if (seen.size() != expected.size())
    return std::unexpected(std::string("file holds " + std::to_string(seen.size()) + " of " + std::to_string(expected.size()) + " tensors"));
  return h;
}

}  // namespace voxalune::stt
