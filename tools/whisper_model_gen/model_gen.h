#pragma once
// Writes ggml Whisper model files (the format whisper.cpp loads) with deterministic random
// weights: the compute cost of a real model of the same dimensions, garbage text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace voxalune::tools {

struct WhisperModelRecipe {
  std::int32_t n_vocab = 51864;  // 51864 English-only, 51865 multilingual, 51866 large-v3
  std::int32_t n_state = 64;
  std::int32_t n_head = 2;
  std::int32_t n_audio_layer = 1;
  std::int32_t n_text_layer = 1;
  std::int32_t n_mels = 80;
  std::int32_t ftype = 1;  // 0 F32, 1 F16, 7 Q8_0
  std::uint64_t seed = 1;
};

// "test" (64 wide, one layer each: for tests), "tiny" and "base" (the real dimensions).
std::optional<WhisperModelRecipe> whisper_preset(std::string_view name, bool multilingual);

std::expected<void, std::string> write_whisper_model(const std::filesystem::path& path, const WhisperModelRecipe& recipe);

}  // namespace voxalune::tools
