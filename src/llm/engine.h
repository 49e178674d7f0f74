#pragma once
// The language-model rewriter: at most one loaded chat model with its tokenizer, asked to
// rewrite a cleaned transcript under a behaviour preset. No lock of its own: the caller
// holds the engine exclusively for every call.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "llm/model_weights.h"
#include "llm/tokenizer.h"

namespace voxalune::llm {

class LlmEngine {
 public:
  LlmEngine();
  explicit LlmEngine(ModelWeights::Options options);
  LlmEngine(LlmEngine&&) noexcept;
  LlmEngine& operator=(LlmEngine&&) noexcept;
  ~LlmEngine();

  // Loads the GGUF model and its tokenizer.json. An architecture name of exactly "qwen2"
  // builds the Qwen2 variant, any other the Llama one. Success replaces both together;
  // a failure changes neither.
  std::expected<void, std::string> load_model(std::filesystem::path model_path,
                                              std::filesystem::path tokenizer_path,
                                              std::string_view architecture);

  // The rewrite of text under the behaviour, or text itself where it is too short or the
  // model's answer cleans down to nothing usable.
  std::expected<std::string, std::string> enhance_text(std::string_view text, std::string_view behavior);

  // Drops the model and the tokenizer (their files were deleted).
  void unload();

  bool has_model() const { return model_weights_.has_value(); }
  bool has_tokenizer() const { return tokenizer_.has_value(); }

 private:
  ModelWeights::Options options_;
  std::optional<Tokenizer> tokenizer_;
  std::optional<ModelWeights> model_weights_;
};

// The fixed pieces of a rewrite.

// The system prompt of a behaviour preset (exact, case-sensitive match; else the default).
std::string_view system_prompt(std::string_view behavior);
// The chat prompt around the input, ending with the opened assistant turn.
std::string chat_prompt(std::string_view system_prompt, std::string_view text);
// Words (separated by any Unicode white space) times 2, within 40 ..= 300.
std::size_t token_budget(std::string_view text);
// The first of "<|im_end|>", "</s>", "<|endoftext|>" that the tokenizer knows, else 2.
std::uint32_t stop_token(const Tokenizer& tokenizer);
// The id of the largest logit by the floats' total order; the highest id wins a tie.
std::expected<std::uint32_t, std::string> greedy_choice(std::span<const float> logits);
// What stands before the first "<|im_end|>", then before the first "</s>", trimmed.
std::string clean_output(std::string_view decoded);

}  // namespace voxalune::llm
