/*
 * Keeps the texts that belong to the enumerations and converts in both directions. An enumerator's
 * numeric value is used as the row index, and a row found by its text is cast back to the
 * enumerator. The rows must therefore stand in the order of the enumerators, which have to count
 * up from 0 without gaps. The JSON code writes and reads these spellings, so changing one affects
 * data already written.
 */
#include "state/state.h"

#include <array>

namespace voxalune::state {
namespace {

struct WhisperRow {
  std::string_view spelling;
  // A second text accepted on reading but never written: "Tiny" is read as TinyEn and goes out
  // again as "TinyEn". Empty when there is none.
  std::string_view alias;
  std::string_view file;
};
constexpr std::array<WhisperRow, 6> kWhisperRows{{
    {"TinyEn", "Tiny", "ggml-tiny.en.bin"},
    {"BaseEn", "Base", "ggml-base.en.bin"},
    {"SmallEn", "Small", "ggml-small.en.bin"},
    {"MediumEn", "Medium", "ggml-medium.en.bin"},
    {"LargeV3Turbo", "", "ggml-large-v3-turbo.bin"},
    {"LargeV3", "", "ggml-large-v3.bin"},
}};

struct LlmRow {
  std::string_view spelling;
  std::string_view file;
  // Rows that differ only in Q4 and Q8 name the same tokenizer file, so the two models share it on
  // disk.
  std::string_view tokenizer;
  std::string_view architecture;
};
constexpr std::array<LlmRow, 5> kLlmRows{{
    {"SmolLM2TinyQ4", "smollm2-135m-q4.gguf", "smollm2-135m-tokenizer.json", "llama"},
    {"SmolLM2TinyQ8", "smollm2-135m-q8.gguf", "smollm2-135m-tokenizer.json", "llama"},
    {"SmolLM2SmallQ4", "smollm2-360m-q4.gguf", "smollm2-360m-tokenizer.json", "llama"},
    {"SmolLM2SmallQ8", "smollm2-360m-q8.gguf", "smollm2-360m-tokenizer.json", "llama"},
    {"Qwen25_05BQ4", "qwen2.5-0.5b-q4.gguf", "qwen2.5-0.5b-tokenizer.json", "qwen2"},
}};

constexpr std::array<std::string_view, 3> kInjectionSpellings{"Type", "Clipboard", "CopyOnly"};
constexpr std::array<std::string_view, 2> kRecordingModeSpellings{"Hold", "Toggle"};
constexpr std::array<std::string_view, 3> kStatusSpellings{"idle", "recording", "processing"};

// Compares exactly, including case, so "hold" finds nothing where "Hold" gives index 0. Enum
// appears only in the return type and has to be named by the caller.
template <typename Enum, std::size_t N>
std::optional<Enum> find_spelling(const std::array<std::string_view, N>& table, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == text) return static_cast<Enum>(i);
  return std::nullopt;
}

}  // namespace

// The array's operator[] does not check its index, so value must be a real enumerator with a row
// of its own. This holds for the other lookups by enumerator too.
std::string_view spelling(WhisperModel value) { return kWhisperRows[static_cast<std::size_t>(value)].spelling; }
std::string_view spelling(LlmModel value) { return kLlmRows[static_cast<std::size_t>(value)].spelling; }
std::string_view spelling(InjectionMode value) { return kInjectionSpellings[static_cast<std::size_t>(value)]; }
std::string_view spelling(RecordingMode value) { return kRecordingModeSpellings[static_cast<std::size_t>(value)]; }
std::string_view spelling(RecordingStatus value) { return kStatusSpellings[static_cast<std::size_t>(value)]; }

std::optional<WhisperModel> whisper_model_from(std::string_view text) {
  for (std::size_t i = 0; i < kWhisperRows.size(); ++i) {
    const auto& row = kWhisperRows[i];
    // Without the check for an empty alias, an empty text would match the first row that has none.
    if (text == row.spelling || (!row.alias.empty() && text == row.alias)) return static_cast<WhisperModel>(i);
  }
  return std::nullopt;
}

std::optional<LlmModel> llm_model_from(std::string_view text) {
  for (std::size_t i = 0; i < kLlmRows.size(); ++i)
    if (text == kLlmRows[i].spelling) return static_cast<LlmModel>(i);
  return std::nullopt;
}

std::optional<InjectionMode> injection_mode_from(std::string_view text) {
  return find_spelling<InjectionMode>(kInjectionSpellings, text);
}

std::optional<RecordingMode> recording_mode_from(std::string_view text) {
  return find_spelling<RecordingMode>(kRecordingModeSpellings, text);
}

std::string_view file_name(WhisperModel model) { return kWhisperRows[static_cast<std::size_t>(model)].file; }
std::string_view file_name(LlmModel model) { return kLlmRows[static_cast<std::size_t>(model)].file; }
std::string_view tokenizer_file_name(LlmModel model) { return kLlmRows[static_cast<std::size_t>(model)].tokenizer; }
std::string_view architecture(LlmModel model) { return kLlmRows[static_cast<std::size_t>(model)].architecture; }

std::string default_hotkey() { return "Ctrl+Shift+Space"; }
std::string default_language() { return "auto"; }
std::string default_tone() { return "neutral"; }
std::string default_llm_behavior() { return "smart"; }

// Each call creates a separate state. Code that is to work on the same one has to share the
// returned pointer.
SharedState new_shared_state() { return std::make_shared<Guarded<AppState>>(); }

}  // namespace voxalune::state
