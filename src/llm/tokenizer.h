#pragma once
// Byte-level BPE tokenizer for Hugging Face tokenizer.json files (the files that come with
// the rewriter's models): added tokens, normalizers, pre-tokenizers, BPE model, ByteLevel decoder.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voxalune::llm {

class Tokenizer {
 public:
  // Reads and checks a tokenizer.json file; a broken or unsupported file is an error text.
  static std::expected<Tokenizer, std::string> from_file(const std::string& path);
  static std::expected<Tokenizer, std::string> from_json(std::string_view json_text);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // Encodes without adding special tokens; added tokens (chat markers) are single ids.
  std::expected<std::vector<std::uint32_t>, std::string> encode(std::string_view text) const;
  // The id of one token: the added tokens first, then the model's vocabulary.
  std::optional<std::uint32_t> token_to_id(std::string_view token) const;
  // Decodes ids to text; with skip_special, special added tokens are left out.
  // Byte sequences that are not valid UTF-8 come out as U+FFFD.
  std::expected<std::string, std::string> decode(std::span<const std::uint32_t> ids,
                                                 bool skip_special = true) const;

 private:
  struct Impl;
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxalune::llm
