#include "stt/engine.h"

#include <sched.h>
#include <sys/stat.h>
#include <whisper.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stt/model_file.h"
#include "stt/model_loader.h"
#include "stt/primers.h"
#include "stt/text.h"
#include "util/handle.h"
#include "util/log.h"
#include "util/text.h"
#include "util/utf8.h"

namespace voxalune::stt {
namespace {

constexpr std::size_t kTrimMinimum = 8000;   // 0.5 s: shorter clips are never trimmed
constexpr std::size_t kTrimWindow = 1600;    // 0.1 s
constexpr std::size_t kTrimFloor = 9600;     // 0.6 s: the look-back stops here
constexpr std::size_t kTrimTail = 3200;      // 0.2 s kept after the last loud window
constexpr float kSilenceRms = 0.008f;
constexpr std::size_t kContextWords = 60;
constexpr std::size_t kDtwMemSize = 128u * 1024 * 1024;

const std::string kNoContext = "Failed to create a new whisper context.";

std::shared_ptr<spdlog::logger> logger() { return voxalune::log::get("voxalune_lib::stt"); }

// whisper.cpp's (and, until the language-model library takes it over, ggml's) own lines: the
// load report at debug level, warnings and errors as warnings. They arrive in pieces; one
// record per line.
void on_library_log(ggml_log_level level, const char* text, void*) noexcept {
  thread_local std::string pending;
  thread_local ggml_log_level pending_level = GGML_LOG_LEVEL_INFO;
  if (text == nullptr) return;
  if (level != GGML_LOG_LEVEL_CONT) pending_level = level;
  const bool serious = pending_level == GGML_LOG_LEVEL_WARN || pending_level == GGML_LOG_LEVEL_ERROR;
  // The library reports failed allocations through here, so this must not throw into it: with
  // no memory left for a record, its own text goes to standard error as it is.
  try {
    pending += text;
    if (pending.empty() || pending.back() != '\n') return;
    pending.pop_back();
    static const auto library = voxalune::log::get("voxalune_lib::stt::library");
    library->log(serious ? spdlog::level::warn : spdlog::level::debug, "{}", pending);
    pending.clear();
  } catch (...) {
    pending.clear();
    if (serious) std::fputs(text, stderr);
  }
}

void install_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(on_library_log, nullptr); });
}


// A decoding state keeps its context alive; the state goes first.
struct DecodingState {
  std::shared_ptr<whisper_context> context;
  Handle<whisper_state, whisper_free_state> state;
};

std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
  struct stat info {};
  if (path.native().find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

int available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 4;
}

std::string library_text(int code) {
  switch (code) {
    // Unreachable here: -1, 7 and 8 are the bindings' codes, which this library never returns; its
    // own codes (-2 to -9) are ruled out before the call (a checked model, an audio context within
    // the model's, one decoder) or end in an abort inside ggml (a compute thread not started).
    case -1: return "Failed to calculate the spectrogram for some reason.";
    case 7: return "Failed to run the encoder.";
    case 8: return "Failed to run the decoder.";
    default: return "Generic whisper error. Varies depending on the function. Error code: " + std::to_string(code);
  }
}

std::optional<std::string> context_words(const std::optional<std::string>& previous_text) {
  if (!previous_text) return std::nullopt;
  // whisper.cpp takes the prompt as a C string: a NUL inside would cut it short.
  std::string text = *previous_text;
  std::erase(text, '\0');
  std::vector<std::string_view> words = text::split_white_space(text);
  if (words.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = words.size() > kContextWords ? words.size() - kContextWords : 0; i < words.size(); ++i) {
    if (!joined.empty()) joined += ' ';
    joined += words[i];
  }
  return joined;
}

}  // namespace

SttEngine::SttEngine() { install_library_log(); }
SttEngine::~SttEngine() = default;

std::expected<void, std::string> SttEngine::load_model(const std::filesystem::path& path) {
  logger()->info("Loading Whisper model from: {}", text::quoted(path.native()));

  if (!file_length(path)) return std::unexpected("Model file not found: " + text::quoted(path.native()));
  if (!utf8::is_valid(path.native())) return std::unexpected(std::string("Invalid path"));

  // whisper.cpp aborts the process on some corrupt headers: it only sees files that hold together.
  const std::string load_failed = "Failed to load model: " + kNoContext;
  if (!check_model_file(path)) return std::unexpected(load_failed);
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  params.dtw_n_top = -1;
  params.dtw_aheads = whisper_aheads{0, nullptr};
  params.dtw_mem_size = kDtwMemSize;
  std::shared_ptr<whisper_context> context = load_whisper_model(path, params);
  if (!context) return std::unexpected(load_failed);

  const std::uint64_t size_mb = file_length(path).value_or(500ull << 20) >> 20;
  const int cap = size_mb < 400 ? 4 : size_mb < 1000 ? 6 : 8;
  const std::int32_t threads = std::min(available_cpus(), cap);

  const std::string file = path.filename().native();
  const bool english = utf8::is_valid(file) && file.find(".en.") != std::string::npos;

  logger()->info("Whisper model loaded ({}MB, english_only={}) — using {} threads", size_mb, english, threads);

  // The old context goes now, unless a decoding state still holds it.
  context_ = std::move(context);
  model_path_ = path;
  n_threads_ = threads;
  english_only_ = english;
  return {};
}

std::size_t trimmed_length(std::span<const float> samples) {
  std::size_t n = samples.size();
  if (n <= kTrimMinimum) return n;
  std::size_t end = n;
  while (end > kTrimFloor) {
    float sum = 0.0f;
    for (std::size_t i = end - kTrimWindow; i < end; ++i) sum += samples[i] * samples[i];
    const float rms = std::sqrt(sum / static_cast<float>(kTrimWindow));
    if (!(rms < kSilenceRms)) break;  // loud, or not a number
    end -= kTrimWindow;
  }
  return std::min(n, end + kTrimTail);
}

TranscriptionPlan SttEngine::plan(std::span<const float> samples, const std::string& language,
                                  const std::optional<std::string>& previous_text) const {
  TranscriptionPlan plan;
  plan.n_threads = n_threads_;
  plan.english_only = english_only_;

  // Trim; whisper.cpp counts samples in an int (that is 37 hours of audio).
  plan.samples_used = std::min<std::size_t>(trimmed_length(samples), INT_MAX);
  const std::size_t n = plan.samples_used;
  plan.audio_ctx = static_cast<int>(std::min<std::size_t>(n / 160, 1436) + 64);
  const std::size_t seconds = n / 16000;
  plan.max_tokens = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(3 * seconds, 12), 204) + 20);

  // Language: English-only models always get "en"; "auto" leaves it to detection.
  const std::string effective = english_only_ ? std::string("en") : language;
  if (effective != "auto") plan.language = effective;

  // Prompt: the primer of the language, a blank line, the last words said before.
  const std::optional<std::string> context = context_words(previous_text);
  if (effective == "auto") {
    plan.initial_prompt = context;
  } else {
    std::string prompt(primer_for(effective));
    if (context) prompt += "\n\n" + *context;
    plan.initial_prompt = std::move(prompt);
  }
  return plan;
}

std::expected<std::string, std::string> SttEngine::transcribe(std::span<const float> samples,
                                                              const std::string& language,
                                                              const std::optional<std::string>& previous_text) const {
  if (!context_) return std::unexpected(std::string("Model not loaded"));

  const TranscriptionPlan plan = this->plan(samples, language, previous_text);
  if (plan.language && plan.language->find('\0') != std::string::npos)
    return std::unexpected(std::string("Transcription failed: the language contains a NUL character"));

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.strategy = WHISPER_SAMPLING_GREEDY;
  params.greedy.best_of = 1;
  params.n_threads = plan.n_threads;
  params.language = plan.language ? plan.language->c_str() : nullptr;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_blank = true;
  params.suppress_nst = true;
  params.temperature = 0.0f;
  params.temperature_inc = 0.0f;
  params.logprob_thold = -1.0f;
  params.no_speech_thold = 0.35f;
  params.audio_ctx = plan.audio_ctx;
  params.max_tokens = plan.max_tokens;
  params.initial_prompt = plan.initial_prompt ? plan.initial_prompt->c_str() : nullptr;
  params.no_timestamps = !timestamps_;

  // A fresh decoding state, freed on every way out of here.
  DecodingState decoding{context_, nullptr};
  try {
    decoding.state.reset(whisper_init_state(context_.get()));
  } catch (const std::exception&) {  // out of memory: std::bad_alloc
  }
  if (!decoding.state) return std::unexpected(kNoContext);

  if (plan.samples_used == 0) return std::unexpected(std::string("Transcription failed: Input sample buffer was empty."));
  int code = 0;
  try {
    code = whisper_full_with_state(context_.get(), decoding.state.get(), params, samples.data(),
                                   static_cast<int>(plan.samples_used));
  } catch (const std::exception& e) {
    // Unreachable with a model that passed the file check (it has the " " token whose lookup throws).
    return std::unexpected(std::string("Transcription failed: ") + e.what());
  }
  if (code != 0) return std::unexpected("Transcription failed: " + library_text(code));

  std::string joined;
  const int segments = whisper_full_n_segments_from_state(decoding.state.get());
  for (int i = 0; i < segments; ++i) {
    const char* raw = whisper_full_get_segment_text_from_state(decoding.state.get(), i);
    // Unreachable: the library hands out its own strings' c_str(), never null.
    if (raw == nullptr) return std::unexpected(std::string("Whisper returned a null pointer."));
    const std::string_view text(raw);
    if (auto bad = utf8_error(text)) return std::unexpected(*bad);
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += trimmed;
  }

  return std::string(text::trim_white_space(joined));
}

}  // namespace voxalune::stt
