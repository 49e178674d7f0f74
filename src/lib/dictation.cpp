#include "lib/dictation.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/cleanup.h"
#include "audio/recorder.h"
#include "lib/agent.h"
#include "lib/commands.h"
#include "lib/debug_log.h"
#include "lib/persistence.h"
#include "llm/engine.h"
#include "stt/engine.h"
#include "util/channel.h"
#include "util/log.h"
#include "util/unix_time.h"
#include "util/text.h"

namespace voxalune::app {
namespace {

using namespace std::chrono_literals;
using state::RecordingStatus;

constexpr auto kBeepWait = 80ms;
constexpr std::size_t kFewestLetters = 2;
constexpr const char* kNoModel = "Whisper model not loaded. Please download a model first.";
constexpr const char* kNoAudio = "No audio captured";

auto logger() { return log::get("voxalune_lib"); }

// A start holds this from its status change until the overlay, the tooltip and the forwarding
// task are set up; a stop takes it before it stops the recorder. A stop that arrives during
// the start beep therefore stops the recorder that start is about to open, instead of finding
// nothing, leaving the recorder running with the status idle and its samples in the buffer for
// the next dictation.
std::mutex& start_gate() {
  static std::mutex gate;
  return gate;
}

void set_status(const AppHandle& app, RecordingStatus status) { app->state->lock()->status = status; }

void emit_status(const AppHandle& app, RecordingStatus status) {
  app->shell().emit("status-changed", std::string(state::spelling(status)));
}

// Window and tray work belongs to the main thread: the overlay is queued, the tooltip waited for.
void show_overlay(const AppHandle& app) {
  (void)app->shell().run_on_main([app] { (void)app->shell().show_window("overlay"); });
}
void hide_overlay(const AppHandle& app) {
  (void)app->shell().run_on_main([app] { (void)app->shell().hide_window("overlay"); });
}
void set_tooltip(const AppHandle& app, const char* text) {
  (void)app->shell().run_on_main_and_wait([&app, text] { app->shell().set_tray_tooltip(text); });
}

// Sends one "audio-level" per value until the recorder closes the channel.
void forward_levels(AppHandle app, std::shared_ptr<Channel<float>> levels) {
  while (auto level = levels->receive()) app->shell().emit("audio-level", *level);
}

// On the main thread: the text into the focused application, the clipboard when that fails.
void deliver(const AppHandle& app, const std::string& text, state::InjectionMode mode) {
  TextDelivery* delivery = app->platform.delivery;
  if (!delivery) return;
  if (auto injected = delivery->inject(text, mode); !injected) {
    logger()->error("Injection failed: {}, copying to clipboard", injected.error());
    (void)delivery->copy_to_clipboard(text);
  }
}


// What the rest of a dictation works from, copied under one lock.
struct Snapshot {
  std::optional<std::string> previous_text;
  std::string language;
  state::InjectionMode injection_mode = state::InjectionMode::Type;
  std::string tone;
  bool rewrite = false;
  std::string behavior;
};

Snapshot take_snapshot(const AppHandle& app) {
  auto state = app->state->lock();
  Snapshot snapshot;
  if (!state->history.empty()) snapshot.previous_text = state->history.front().text;
  snapshot.language = state->settings.language;
  snapshot.injection_mode = state->settings.injection_mode;
  snapshot.tone = state->settings.tone;
  snapshot.rewrite = state->settings.llm_enabled && state->llm_loaded;
  snapshot.behavior = state->settings.llm_behavior;
  return snapshot;
}

// Every early end of a stop: idle, the event, the overlay and the tooltip back.
void end_early(const AppHandle& app) {
  set_status(app, RecordingStatus::Idle);
  emit_status(app, RecordingStatus::Idle);
  reset_ui(app);
}

CommandResult start_recording_command(const AppHandle& app, const nlohmann::json&) {
  if (auto started = start_recording(app); !started) return std::unexpected(started.error());
  return nullptr;
}

CommandResult stop_recording_command(const AppHandle& app, const nlohmann::json&) {
  auto text = stop_recording(app);
  if (!text) return std::unexpected(text.error());
  return *text;
}

}  // namespace

DictationModels registered_models() {
  DictationModels models;
  models.transcribe = [](const AppHandle& app, std::span<const float> samples, const std::string& language,
                         const std::optional<std::string>& previous_text) -> std::expected<std::string, std::string> {
    auto engine = app->stt->lock();
    if (!engine->is_loaded()) return std::unexpected(std::string(kNoModel));
    return engine->transcribe(samples, language, previous_text);
  };
  models.enhance = [](const AppHandle& app, const std::string& text, const std::string& behavior) {
    return app->llm->lock()->enhance_text(text, behavior);
  };
  return models;
}

std::expected<void, std::string> start_recording(const AppHandle& app) {
  // Taken before the status changes, so that no stop can come between the change and the gate.
  std::lock_guard gate(start_gate());

  // Only from idle; the check and the change are one step under the lock.
  bool sound_enabled = false;
  {
    auto state = app->state->lock();
    if (state->status != RecordingStatus::Idle) {
      dlog("start_recording: skipped — not idle");
      return {};
    }
    state->status = RecordingStatus::Recording;
    dlog("start_recording: status -> Recording");
    sound_enabled = state->settings.sound_enabled;
  }

  emit_status(app, RecordingStatus::Recording);

  // The beep plays on its own thread; the recorder starts once it has begun.
  if (sound_enabled) {
    if (app->platform.sounds) app->platform.sounds->play_beep("start");
    std::this_thread::sleep_for(kBeepWait);
  }

  auto levels = Channel<float>::make();
  auto started = app->recorder->lock()->start(std::nullopt, levels);

  // The overlay and the tooltip are not touched on this path.
  if (!started) {
    set_status(app, RecordingStatus::Idle);
    emit_status(app, RecordingStatus::Idle);
    return std::unexpected(started.error());
  }

  show_overlay(app);
  set_tooltip(app, kTooltipRecording);
  app->tasks->spawn([app, levels] { forward_levels(app, levels); });
  return {};
}

std::expected<std::string, std::string> stop_recording(const AppHandle& app, const DictationModels& models) {
  // The samples, whatever the status says.
  std::vector<float> samples;
  {
    std::lock_guard gate(start_gate());
    samples = app->recorder->lock()->stop();
  }

  if (samples.empty()) {
    end_early(app);
    return std::unexpected(std::string(kNoAudio));
  }
  set_status(app, RecordingStatus::Processing);
  emit_status(app, RecordingStatus::Processing);

  const auto started = std::chrono::steady_clock::now();
  const Snapshot snapshot = take_snapshot(app);

  auto transcript = models.transcribe(app, samples, snapshot.language, snapshot.previous_text);
  if (!transcript) {
    end_early(app);
    return std::unexpected(transcript.error());
  }

  logger()->info("[STT] language={} raw={}", snapshot.language, text::quoted(*transcript));

  // Nothing of a blank transcript is delivered, stored or counted.
  if (is_blank_transcript(*transcript)) {
    end_early(app);
    return std::string();
  }

  // A rewrite that fails leaves the cleaned text.
  std::string text = cleanup::local_cleanup(*transcript, snapshot.tone);
  if (snapshot.rewrite) {
    if (auto rewritten = models.enhance(app, text, snapshot.behavior); rewritten) {
      text = std::move(*rewritten);
      logger()->info("[LLM] enhanced: {}", text::quoted(text));
    } else {
      logger()->warn("[LLM] fallback to cleanup: {}", rewritten.error());
    }
  }

  const auto processing_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  const std::uint32_t words = word_count(text);

  bool agent_mode = false;
  {
    auto state = app->state->lock();
    agent_mode = std::exchange(state->agent_mode, false);
  }

  // The page delivers the agent's answer instead.
  if (agent_mode) {
    dlog("stop_recording: agent_mode=true — skipping injection, frontend will inject AI response");
  } else {
    (void)app->shell().run_on_main(
        [app, text, mode = snapshot.injection_mode] { deliver(app, text, mode); });
  }

  // The entry, the cut to the newest hundred and the return to idle are one update.
  add_to_history(*app->state, state::TranscriptEntry{text, unix_seconds(), words, processing_ms, false},
                 RecordingStatus::Idle);

  dlog("transcript-ready: emitting text=" + text::quoted(text));
  app->shell().emit("transcript-ready", text);
  emit_status(app, RecordingStatus::Idle);
  reset_ui(app);
  nlohmann::json stats = nlohmann::json::object();
  stats["processing_ms"] = processing_ms;
  stats["word_count"] = words;
  app->shell().emit("transcript-stats", stats);

  return text;
}

void reset_ui(const AppHandle& app) {
  set_tooltip(app, kTooltipIdle);
  hide_overlay(app);
}

bool is_blank_transcript(std::string_view transcript) {
  const std::string_view trimmed = text::trim_white_space(transcript);
  if (trimmed.empty()) return true;

  // One marker anywhere discards the whole transcript.
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(transcript.data(), static_cast<std::int32_t>(transcript.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  for (const char* marker : {"[blank_audio]", "[silence]", "(silence)", "(blank"})
    if (lower.find(marker) != std::string::npos) return true;

  // Letters of any script; digits, punctuation, symbols and marks do not count.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  const auto length = static_cast<std::int32_t>(trimmed.size());
  std::size_t letters = 0;
  for (std::int32_t offset = 0; offset < length && letters < kFewestLetters;) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) ++letters;
  }
  return letters < kFewestLetters;
}

std::uint32_t word_count(std::string_view text) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(text::count_words(text), std::numeric_limits<std::uint32_t>::max()));
}

void add_dictation_commands(CommandTable& table) {
  table.add("start_recording", CommandKind::Async, start_recording_command);
  table.add("stop_recording", CommandKind::Async, stop_recording_command);
}

}  // namespace voxalune::app
