#pragma once
// The structural check of a ggml Whisper model file, made before whisper.cpp reads it:
// whisper.cpp aborts the process on some bad headers and silently loads some truncated
// files, so nothing reaches it that does not hold together.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace voxalune::stt {

struct ModelHparams {
  std::int32_t n_vocab = 0;
  std::int32_t n_audio_ctx = 0;
  std::int32_t n_audio_state = 0;
  std::int32_t n_audio_head = 0;
  std::int32_t n_audio_layer = 0;
  std::int32_t n_text_ctx = 0;
  std::int32_t n_text_state = 0;
  std::int32_t n_text_head = 0;
  std::int32_t n_text_layer = 0;
  std::int32_t n_mels = 0;
  std::int32_t ftype = 0;
};

// The header when the whole file is a model whisper.cpp can load and run, else the reason.
std::expected<ModelHparams, std::string> check_model_file(const std::filesystem::path& path);

}  // namespace voxalune::stt
