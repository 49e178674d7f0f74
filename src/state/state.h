#pragma once
// The records the whole program passes around, and the one shared application state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/guarded.h"

namespace voxalune::state {

enum class WhisperModel { TinyEn, BaseEn, SmallEn, MediumEn, LargeV3Turbo, LargeV3 };
enum class LlmModel { SmolLM2TinyQ4, SmolLM2TinyQ8, SmolLM2SmallQ4, SmolLM2SmallQ8, Qwen25_05BQ4 };
enum class InjectionMode { Type, Clipboard, CopyOnly };
enum class RecordingMode { Hold, Toggle };
enum class RecordingStatus { Idle, Recording, Processing };

inline constexpr WhisperModel kAllWhisperModels[] = {
    WhisperModel::TinyEn,  WhisperModel::BaseEn,       WhisperModel::SmallEn,
    WhisperModel::MediumEn, WhisperModel::LargeV3Turbo, WhisperModel::LargeV3};
inline constexpr LlmModel kAllLlmModels[] = {LlmModel::SmolLM2TinyQ4, LlmModel::SmolLM2TinyQ8,
                                             LlmModel::SmolLM2SmallQ4, LlmModel::SmolLM2SmallQ8,
                                             LlmModel::Qwen25_05BQ4};

// Written spellings ("BaseEn", "CopyOnly", "idle", ...).
std::string_view spelling(WhisperModel value);
std::string_view spelling(LlmModel value);
std::string_view spelling(InjectionMode value);
std::string_view spelling(RecordingMode value);
std::string_view spelling(RecordingStatus value);

// Reading: the spellings and accepted aliases, letter case exact.
std::optional<WhisperModel> whisper_model_from(std::string_view text);
std::optional<LlmModel> llm_model_from(std::string_view text);
std::optional<InjectionMode> injection_mode_from(std::string_view text);
std::optional<RecordingMode> recording_mode_from(std::string_view text);

// File names in the models directory, and the language model's architecture.
std::string_view file_name(WhisperModel model);
std::string_view file_name(LlmModel model);
std::string_view tokenizer_file_name(LlmModel model);
std::string_view architecture(LlmModel model);

std::string default_hotkey();
std::string default_language();
std::string default_tone();
std::string default_llm_behavior();

struct Settings {
  std::string hotkey = default_hotkey();
  InjectionMode injection_mode = InjectionMode::Type;
  WhisperModel whisper_model = WhisperModel::BaseEn;
  std::string language = default_language();
  std::string tone = default_tone();
  bool sound_enabled = true;
  std::string ai_prompt;
  RecordingMode recording_mode = RecordingMode::Hold;
  std::optional<std::string> agent_hotkey;
  bool llm_enabled = false;
  LlmModel llm_model = LlmModel::SmolLM2TinyQ8;
  std::string llm_behavior = default_llm_behavior();

  static Settings defaults() { return Settings{}; }
  bool operator==(const Settings&) const = default;
};

struct TranscriptEntry {
  std::string text;
  std::uint64_t timestamp = 0;
  std::optional<std::uint32_t> word_count;
  std::optional<std::uint64_t> processing_ms;
  bool is_agent_response = false;
  bool operator==(const TranscriptEntry&) const = default;
};

struct DeepLinkAuth {
  std::string token;  // a credential: never logged
  std::int64_t user_id = 0;
  std::string name;
  std::string email;
  bool operator==(const DeepLinkAuth&) const = default;
};

// History is cut to this many entries whenever an entry is added.
inline constexpr std::size_t kHistoryLimit = 100;

struct AppState {
  Settings settings;
  std::vector<TranscriptEntry> history;  // newest first
  std::optional<DeepLinkAuth> pending_deep_link;
  bool model_loaded = false;
  bool llm_loaded = false;
  bool agent_mode = false;
  RecordingStatus status = RecordingStatus::Idle;
};

using SharedState = std::shared_ptr<Guarded<AppState>>;

// A new application state with its initial values, the mutex unlocked.
SharedState new_shared_state();

}  // namespace voxalune::state
