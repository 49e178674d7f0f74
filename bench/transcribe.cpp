// Processing time of SttEngine::transcribe on 2, 5 and 10 s of speech (jfk.mp3) with a
// synthetic model of base.en dimensions, timestamps off so that every segment decodes up to
// max_tokens (the worst case), side by side with whisper.cpp's own default parameters (full
// 1500-frame context) on the same audio and thread count (timestamps off there too), and the
// engine's own parameters and fresh decoding state with only the context widened to 1500. Peak memory is the resident
// peak of each phase: the engine's model stays loaded throughout, whisper.cpp's reference
// context only for its own phases. With --engine-only, only the engine's transcriptions, one line
// per clip length ("engine N s: S s"), for bench/busy_machine.sh to compare builds with.
//
//   bench_transcribe [--preset base|tiny] [--runs N] [--engine-only [--seconds N ...]]
#include <unistd.h>
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "stt/engine.h"
#include "model_gen.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Peak resident memory since the last reset, in MiB.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::vector<float> decode_jfk(const std::filesystem::path& dir) {
  const auto raw = dir / "jfk.f32";
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" VOXALUNE_WHISPER_TREE
                              "/samples/jfk.mp3' -f f32le -ac 1 -ar 16000 '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

struct Row {
  double ours = 0, defaults = 0, ours_full_ctx = 0;
  double ours_peak = 0, defaults_peak = 0;
};

void silence_whisper(ggml_log_level, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  std::string preset = "base";
  int runs = 3;
  bool engine_only = false;
  std::vector<int> durations;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--preset" && i + 1 < argc) preset = argv[++i];
    else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--engine-only") engine_only = true;
    else if (arg == "--seconds" && i + 1 < argc) durations.push_back(std::clamp(std::atoi(argv[++i]), 1, 10));
    else {
      std::cerr << "usage: bench_transcribe [--preset base|tiny] [--runs N] [--engine-only [--seconds N ...]]\n";
      return 2;
    }
  }
  whisper_log_set(silence_whisper, nullptr);

  const auto dir = std::filesystem::temp_directory_path() / ("voxalune-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto model = dir / ("ggml-" + preset + ".en.bin");
  auto recipe = voxalune::tools::whisper_preset(preset, false);
  if (!recipe || !voxalune::tools::write_whisper_model(model, *recipe)) {
    std::cerr << "cannot generate the model\n";
    return 1;
  }
  const std::vector<float> speech = decode_jfk(dir);
  if (speech.size() < 160000) {
    std::cerr << "cannot decode jfk.mp3 with ffmpeg\n";
    return 1;
  }

  voxalune::stt::SttEngine engine;
  auto load_start = Clock::now();
  if (auto loaded = engine.load_model(model); !loaded) {
    std::cerr << loaded.error() << "\n";
    return 1;
  }
  const double load_time = seconds_since(load_start);
  engine.set_timestamps(false);

  if (engine_only) {
    if (durations.empty()) durations = {5};
    for (int duration : durations) {
      const std::vector<float> clip(speech.begin(), speech.begin() + duration * 16000);
      (void)engine.transcribe(clip, "en", std::nullopt);  // warm-up
      std::vector<double> times;
      const double cpu_start = process_cpu_seconds();
      for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto text = engine.transcribe(clip, "en", std::nullopt);
        times.push_back(seconds_since(start));
        if (!text) {
          std::cerr << text.error() << "\n";
          return 1;
        }
      }
      std::printf("engine %d s: %.3f s (median of %d), %.2f s of CPU per transcription\n", duration, median(times), runs,
                  (process_cpu_seconds() - cpu_start) / runs);
    }
    std::filesystem::remove_all(dir);
    return 0;
  }

  // The reference: the same model file opened by whisper.cpp, run with its defaults.
  whisper_context_params context_params = whisper_context_default_params();
  context_params.use_gpu = false;
  whisper_context* reference = nullptr;
  auto run_defaults = [&](const std::vector<float>& clip, int audio_ctx, bool ours) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = engine.n_threads();
    params.language = "en";
    params.no_timestamps = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.audio_ctx = audio_ctx;
    if (ours) {  // the engine's parameters with only the context widened
      const auto plan = engine.plan(clip, "en", std::nullopt);
      params.greedy.best_of = 1;
      params.temperature_inc = 0.0f;
      params.logprob_thold = -1.0f;
      params.no_speech_thold = 0.35f;
      params.suppress_nst = true;
      params.max_tokens = plan.max_tokens;
      params.initial_prompt = plan.initial_prompt->c_str();
      // A fresh decoding state per run, as the engine makes one.
      whisper_state* state = whisper_init_state(reference);
      if (!state) return -1;
      int code = whisper_full_with_state(reference, state, params, clip.data(), static_cast<int>(plan.samples_used));
      whisper_free_state(state);
      return code;
    }
    return whisper_full(reference, params, clip.data(), static_cast<int>(clip.size()));
  };

  std::printf("transcribe benchmark: synthetic %s.en dimensions (F16, random weights), %d threads, jfk.mp3, "
              "median of %d runs\n",
              preset.c_str(), engine.n_threads(), runs);
  std::printf("model load: %.3f s\n", load_time);
  {
    whisper_context* context = whisper_init_from_file_with_params_no_state(model.c_str(), context_params);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      whisper_free_state(whisper_init_state(context));
      times.push_back(seconds_since(start));
    }
    whisper_free(context);
    std::printf("decoding state, created and freed: %.3f s\n\n", median(times));
  }
  std::printf("%-6s %12s %16s %8s %18s %14s %16s\n", "audio", "transcribe", "whisper defaults", "ratio",
              "engine @1500 ctx", "peak MiB ours", "peak MiB defaults");
  for (int duration : {2, 5, 10}) {
    const std::vector<float> clip(speech.begin(), speech.begin() + duration * 16000);
    Row row;
    std::vector<double> ours, defaults, full;
    engine.transcribe(clip, "en", std::nullopt);  // warm-up
    reset_peak();
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      auto text = engine.transcribe(clip, "en", std::nullopt);
      ours.push_back(seconds_since(start));
      if (!text) {
        std::cerr << text.error() << "\n";
        return 1;
      }
    }
    row.ours_peak = peak_mib();
    reset_peak();
    reference = whisper_init_from_file_with_params(model.c_str(), context_params);
    if (!reference) return 1;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      if (run_defaults(clip, 0, false) != 0) return 1;
      defaults.push_back(seconds_since(start));
    }
    row.defaults_peak = peak_mib();
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      if (run_defaults(clip, 1500, true) != 0) return 1;
      full.push_back(seconds_since(start));
    }
    whisper_free(reference);
    row.ours = median(ours), row.defaults = median(defaults), row.ours_full_ctx = median(full);
    std::printf("%-6s %10.3f s %14.3f s %7.1fx %16.3f s %14.0f %16.0f\n", (std::to_string(duration) + " s").c_str(),
                row.ours, row.defaults, row.defaults / row.ours, row.ours_full_ctx, row.ours_peak, row.defaults_peak);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
