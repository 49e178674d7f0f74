#pragma once
// Where each model file lies on the model hub: the fixed path under the hub's base URL.
#include <string_view>

#include "state/state.h"

namespace voxalune::state {

std::string_view hub_path(WhisperModel model);
std::string_view hub_path(LlmModel model);
// The tokenizer file of a language model (two models share each SmolLM2 tokenizer).
std::string_view tokenizer_hub_path(LlmModel model);

}  // namespace voxalune::state
