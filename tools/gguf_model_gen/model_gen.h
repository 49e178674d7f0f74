#pragma once
// Synthetic chat models for tests and benchmarks: a GGUF file (llama or qwen2 architecture,
// deterministic random weights) and the matching byte-level BPE tokenizer.json (same vocabulary
// and merges). A model can be given a script: then its greedy answer to any prompt that ends
// in a line feed is exactly the script's tokens, in a loop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace voxalune::fixtures {

struct ModelRecipe {
  std::string architecture = "llama";  // "llama" (SmolLM2-like) or "qwen2" (Qwen2.5-like)
  uint32_t embedding = 64;
  uint32_t layers = 2;
  uint32_t heads = 4;
  uint32_t kv_heads = 2;
  uint32_t feed_forward = 128;
  uint32_t context = 2048;
  // Pad the vocabulary with filler tokens up to this size (0: no padding).
  uint32_t vocab_size = 0;
  uint32_t merges = 400;       // BPE merges learned from the built-in corpus (at most)
  bool q8_0 = true;            // matrices in Q8_0, else F32
  bool tied_output = false;    // no output.weight: the token embedding is reused
  uint64_t seed = 1;
  // The added tokens, all special. The llama layout puts them first (ids 0, 1, ...),
  // the qwen2 layout after every other token.
  std::vector<std::string> markers = {"<|endoftext|>", "<|im_start|>", "<|im_end|>"};
  // Raw text of each token of the answer; an entry equal to a marker is that marker's id.
  // Entries must be distinct and none may be "\n" (the prompt's last token). The token after
  // the last entry is the first again. Empty: a model with random answers.
  std::vector<std::string> script;
};

// The real SmolLM2-135M dimensions (tied embeddings, 49152 tokens), for benchmarks.
ModelRecipe smollm2_135m_recipe();

struct GeneratedVocab {
  std::vector<std::string> tokens;  // byte-level form, index = id
  std::vector<std::string> merges;  // "a b"
};

// Writes both files. Fails on a script that cannot be realised or a write error.
std::expected<GeneratedVocab, std::string> write_model(const ModelRecipe& recipe,
                                                       const std::filesystem::path& gguf_path,
                                                       const std::filesystem::path& tokenizer_path);

// The byte-level form of raw text (0x20 -> U+0120 and so on).
std::string byte_level(std::string_view raw);

}  // namespace voxalune::fixtures
