// links: voxalune_stt voxalune_whisper_model_gen voxalune_whisper
// The structural check that every model load makes before whisper.cpp reads the file, on
// synthetic models of the real tiny.en and base.en dimensions (the file stays in the page
// cache, as it does for the load that follows the check), and the load itself: through
// whisper.cpp's own file loader, and through ours.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <whisper.h>

#include <filesystem>
#include <map>
#include <string>

#include "model_gen.h"
#include "stt/model_file.h"
#include "stt/model_loader.h"

namespace {

// Generated once per preset, removed at exit.
struct Models {
  std::map<std::string, std::filesystem::path> made;
  ~Models() {
    for (const auto& [preset, path] : made) std::filesystem::remove(path);
  }
};

const std::filesystem::path& model_of(const std::string& preset) {
  static Models models;
  auto& made = models.made;
  auto found = made.find(preset);
  if (found != made.end()) return found->second;
  const auto path = std::filesystem::temp_directory_path() /
                    ("voxalune-bench-model-" + std::to_string(::getpid()) + "-" + preset + ".en.bin");
  auto recipe = voxalune::tools::whisper_preset(preset, false);
  if (!recipe || !voxalune::tools::write_whisper_model(path, *recipe)) std::abort();
  return made.emplace(preset, path).first->second;
}

void check(benchmark::State& state, const std::string& preset) {
  const auto& path = model_of(preset);
  for (auto _ : state) {
    auto checked = voxalune::stt::check_model_file(path);
    if (!checked) state.SkipWithError(checked.error().c_str());
    benchmark::DoNotOptimize(checked);
  }
}

BENCHMARK_CAPTURE(check, tiny, std::string("tiny"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(check, base, std::string("base"))->Unit(benchmark::kMillisecond);

void silence_whisper(ggml_log_level, const char*, void*) {}

whisper_context_params cpu_params() {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  return params;
}

using Loader = voxalune::stt::WhisperContext (*)(const std::filesystem::path&, const whisper_context_params&);

voxalune::stt::WhisperContext library_loader(const std::filesystem::path& path, const whisper_context_params& params) {
  return voxalune::stt::WhisperContext(whisper_init_from_file_with_params_no_state(path.c_str(), params));
}

void load(benchmark::State& state, Loader loader) {
  whisper_log_set(silence_whisper, nullptr);
  const auto& path = model_of("base");
  for (auto _ : state) {
    auto context = loader(path, cpu_params());
    if (!context) state.SkipWithError("whisper.cpp refused the model");
    state.PauseTiming();  // the teardown is not the load's
    context.reset();
    state.ResumeTiming();
  }
}

BENCHMARK_CAPTURE(load, base/whisper.cpp file loader, &library_loader)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, base/ours, &voxalune::stt::load_whisper_model)->Unit(benchmark::kMillisecond);

}  // namespace
