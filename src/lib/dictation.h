#pragma once
// One dictation from the microphone to delivered text: start_recording, stop_recording, the
// level-forwarding task, the main-thread delivery step and reset_ui. The page decides when to
// call the two commands; the status in the application state keeps dictations from overlapping.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/app.h"

namespace voxalune::app {

// The two model calls of a dictation. Each runs on the calling worker with its engine locked
// for the whole call. The program uses the registered engines (registered_models()); tests of
// the flow put their own in place.
struct DictationModels {
  // The transcript, or "Whisper model not loaded. Please download a model first." / the
  // engine's error.
  std::function<std::expected<std::string, std::string>(const AppHandle& app, std::span<const float> samples,
                                                        const std::string& language,
                                                        const std::optional<std::string>& previous_text)>
      transcribe;
  // The rewrite of the cleaned text under the behaviour, or the engine's error.
  std::function<std::expected<std::string, std::string>(const AppHandle& app, const std::string& text,
                                                        const std::string& behavior)>
      enhance;
};
DictationModels registered_models();

// Status idle -> recording, the start beep, the recorder on the default input device, the
// overlay and the tooltip, the level-forwarding task. Does nothing (and succeeds) unless the
// status is idle; the error is the recorder's text.
std::expected<void, std::string> start_recording(const AppHandle& app);

// Stops the recorder, transcribes, tidies and rewrites, delivers (unless agent mode was
// armed), keeps the text in the history and sends the events. The final text, "" for a blank
// transcript; or "No audio captured", the missing-model text, the engine's error.
std::expected<std::string, std::string> stop_recording(const AppHandle& app,
                                                       const DictationModels& models = registered_models());

// The idle tooltip (waited for), then the overlay hidden (queued).
void reset_ui(const AppHandle& app);

// start_recording and stop_recording as commands live in commands.h (add_dictation_commands).

// Blank: nothing but white space, a silence marker in any letter case, or fewer than two letters.
bool is_blank_transcript(std::string_view transcript);

// Words between runs of Unicode white space.
std::uint32_t word_count(std::string_view text);

inline constexpr const char* kTooltipIdle = "Voxalune — Voice to Text";
inline constexpr const char* kTooltipRecording = "Voxalune — Recording...";

}  // namespace voxalune::app
