/*
 * Maps each model to a fixed path made of owner, repository, "resolve/main" and file name. The
 * views refer to string literals and stay valid for the whole run. A new model needs a case in its
 * hub_path overload, and a language model also one in tokenizer_hub_path.
 */
#include "state/model_hub.h"

namespace voxalune::state {

std::string_view hub_path(WhisperModel model) {
  switch (model) {
    case WhisperModel::TinyEn: return "/kelvaroth/whisper.cpp/resolve/main/ggml-tiny.en.bin";
    case WhisperModel::BaseEn: return "/kelvaroth/whisper.cpp/resolve/main/ggml-base.en.bin";
    case WhisperModel::SmallEn: return "/kelvaroth/whisper.cpp/resolve/main/ggml-small.en.bin";
    case WhisperModel::MediumEn: return "/kelvaroth/whisper.cpp/resolve/main/ggml-medium.en.bin";
    case WhisperModel::LargeV3Turbo: return "/kelvaroth/whisper.cpp/resolve/main/ggml-large-v3-turbo.bin";
    case WhisperModel::LargeV3: return "/kelvaroth/whisper.cpp/resolve/main/ggml-large-v3.bin";
  }
  // Reached by a value that has no case above. The caller gets an empty view and no error.
  return {};
}

// The remote file names differ from the local ones of file_name(): SmolLM2TinyQ4 ends in
// "Q4_K_M.gguf" here and is "smollm2-135m-q4.gguf" there.
std::string_view hub_path(LlmModel model) {
  switch (model) {
    case LlmModel::SmolLM2TinyQ4:
      return "/dunmarrow/SmolLM2-135M-Instruct-GGUF/resolve/main/SmolLM2-135M-Instruct-Q4_K_M.gguf";
    case LlmModel::SmolLM2TinyQ8:
      return "/dunmarrow/SmolLM2-135M-Instruct-GGUF/resolve/main/SmolLM2-135M-Instruct-Q8_0.gguf";
    case LlmModel::SmolLM2SmallQ4:
      return "/dunmarrow/SmolLM2-360M-Instruct-GGUF/resolve/main/SmolLM2-360M-Instruct-Q4_K_M.gguf";
    case LlmModel::SmolLM2SmallQ8:
      return "/dunmarrow/SmolLM2-360M-Instruct-GGUF/resolve/main/SmolLM2-360M-Instruct-Q8_0.gguf";
    case LlmModel::Qwen25_05BQ4:
      return "/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/qwen2.5-0.5b-instruct-q4_k_m.gguf";
  }
  return {};
}

// The tokenizer lies in another repository than the model file, so its path cannot be derived from
// hub_path().
std::string_view tokenizer_hub_path(LlmModel model) {
  switch (model) {
    case LlmModel::SmolLM2TinyQ4:
    case LlmModel::SmolLM2TinyQ8: return "/HuggingFaceTB/SmolLM2-135M-Instruct/resolve/main/tokenizer.json";
    case LlmModel::SmolLM2SmallQ4:
    case LlmModel::SmolLM2SmallQ8: return "/HuggingFaceTB/SmolLM2-360M-Instruct/resolve/main/tokenizer.json";
    case LlmModel::Qwen25_05BQ4: return "/Qwen/Qwen2.5-0.5B-Instruct/resolve/main/tokenizer.json";
  }
  return {};
}

}  // namespace voxalune::state
