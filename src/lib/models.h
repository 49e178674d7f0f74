#pragma once
// Model management: the model files in the models directory, their built-in download
// addresses under the model hub, the load, download, presence and delete commands, and the
// account service's model catalogue.
#include <filesystem>
#include <string>
#include <string_view>

#include "state/state.h"

namespace voxalune::app {

// The built-in download addresses: the hub's base URL followed by each file's fixed path.
std::string model_download_url(std::string_view hub_url, state::WhisperModel model);
std::string model_download_url(std::string_view hub_url, state::LlmModel model);
std::string tokenizer_download_url(std::string_view hub_url, state::LlmModel model);

// A tokenizer file is valid when it is present, readable, and holds one JSON value of any kind
// with nothing but white space after it.
bool tokenizer_is_valid(const std::filesystem::path& path);

// The event values of download_llm_model: the tokenizer's share of the bar is 5 when the model
// file is fetched after it, else all of it; the model's starts where the tokenizer's ended.
double tokenizer_progress(double value, bool model_follows);
double model_progress(double value, bool tokenizer_fetched);

}  // namespace voxalune::app
