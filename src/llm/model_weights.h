#pragma once
// The quantized chat model of a GGUF file, on the CPU, over libllama: one model and one
// context per load, reused by every forward pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct gguf_context;
struct llama_model;
struct llama_context;

namespace voxalune::llm {

// The header, metadata and tensor table of a GGUF file, read from an open file.
class GgufContent {
 public:
  static std::expected<GgufContent, std::string> read(std::FILE* file);
  GgufContent(GgufContent&&) noexcept;
  GgufContent& operator=(GgufContent&&) noexcept;
  ~GgufContent();

  // The file's own general.architecture, if it names one.
  std::optional<std::string> architecture() const;
  // Faults in the vocabulary that the library would not survive (it aborts the process).
  std::optional<std::string> vocabulary_fault() const;

 private:
  struct Deleter {
    void operator()(gguf_context* ctx) const;
  };
  explicit GgufContent(gguf_context* ctx) : ctx_(ctx) {}
  std::unique_ptr<gguf_context, Deleter> ctx_;
};

// The logits of a sequence's last token: 1 row of vocabulary-size floats. A view into the
// model's output buffer, valid until the next forward pass.
class Logits {
 public:
  Logits(const float* data, std::size_t vocab) : data_(data), vocab_(vocab) {}
  std::size_t rows() const { return 1; }
  std::size_t vocab_size() const { return vocab_; }
  std::expected<std::span<const float>, std::string> row(std::size_t index) const;

 private:
  const float* data_;
  std::size_t vocab_;
};

// A 1 × n sequence of token ids in the library's form, checked against the vocabulary.
class TokenTensor {
 public:
  std::size_t size() const { return ids_.size(); }

 private:
  friend class ModelWeights;
  std::vector<std::int32_t> ids_;
};

class ModelWeights {
 public:
  enum class Variant { Llama, Qwen2 };

  struct Options {
    int threads = default_threads();
    // Positions the key/value cache holds: prompt and answer together (capped by the model's own).
    std::uint32_t context = 4096;
  };
  static int default_threads();

  // Builds the variant from the GGUF content and the same open file. The file's own
  // architecture must be the variant's ("llama" or "qwen2").
  static std::expected<ModelWeights, std::string> load(Variant variant, const GgufContent& content,
                                                       std::FILE* file, const Options& options);
  static std::expected<ModelWeights, std::string> load(Variant variant, const GgufContent& content,
                                                       std::FILE* file) {
    return load(variant, content, file, Options{});
  }

  ModelWeights(ModelWeights&&) noexcept;
  ModelWeights& operator=(ModelWeights&&) noexcept;
  ~ModelWeights();

  Variant variant() const;
  std::uint32_t vocab_size() const;
  std::uint32_t context_size() const;

  // The 1 × n tensor of ids; fails on an empty list or an id outside the vocabulary.
  std::expected<TokenTensor, std::string> token_tensor(std::span<const std::uint32_t> ids) const;

  // Runs the sequence whose first token sits at position. Position 0 starts a new sequence
  // (the cached keys and values are dropped); any other appends to the cache.
  // Returns the logits of the last token.
  std::expected<Logits, std::string> forward(const TokenTensor& ids, std::uint32_t position);

 private:
  struct Impl;
  explicit ModelWeights(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxalune::llm
