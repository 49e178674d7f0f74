#pragma once
// The speech-recognition engine: one loaded Whisper model (whisper.cpp, CPU only) and a
// fresh decoding state for every transcription.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct whisper_context;

namespace voxalune::stt {

// What one transcription hands to whisper.cpp, worked out from the clip and the settings.
struct TranscriptionPlan {
  std::size_t samples_used = 0;  // after the trailing-silence trim
  int audio_ctx = 0;
  int max_tokens = 0;
  int n_threads = 0;
  bool english_only = false;
  std::optional<std::string> language;        // none: the library detects it
  std::optional<std::string> initial_prompt;  // none: no prompt
};

class SttEngine {
 public:
  SttEngine();
  ~SttEngine();
  SttEngine(const SttEngine&) = delete;
  SttEngine& operator=(const SttEngine&) = delete;

  // Loads (or replaces) the model; a failed load leaves the previous model in place.
  std::expected<void, std::string> load_model(const std::filesystem::path& path);

  // samples: 16 kHz mono; language: "auto" or a code; previous_text: the newest history
  // entry's text. Returns the trimmed transcript (possibly empty).
  std::expected<std::string, std::string> transcribe(std::span<const float> samples, const std::string& language,
                                                     const std::optional<std::string>& previous_text) const;

  // The trim, parameters, language and prompt transcribe would use, without running.
  TranscriptionPlan plan(std::span<const float> samples, const std::string& language,
                         const std::optional<std::string>& previous_text) const;

  // Timestamps on (the default) let whisper.cpp end a segment early; off makes every
  // segment decode up to max_tokens, the worst case that benchmarks measure.
  void set_timestamps(bool on) { timestamps_ = on; }

  bool is_loaded() const { return context_ != nullptr; }
  const std::optional<std::filesystem::path>& model_path() const { return model_path_; }
  std::int32_t n_threads() const { return n_threads_; }
  bool english_only() const { return english_only_; }

 private:
  std::optional<std::filesystem::path> model_path_;
  std::shared_ptr<whisper_context> context_;
  std::int32_t n_threads_ = 4;
  bool english_only_ = false;
  bool timestamps_ = true;
};

// The number of samples left after the trailing-silence trim.
std::size_t trimmed_length(std::span<const float> samples);

}  // namespace voxalune::stt
