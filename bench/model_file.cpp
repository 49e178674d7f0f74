// links: voxalune_stt voxalune_whisper_model_gen
// The structural check that every model load makes before whisper.cpp reads the file, on
// synthetic models of the real tiny.en and base.en dimensions (the file stays in the page
// cache, as it does for the load that follows the check).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "model_gen.h"
#include "stt/model_file.h"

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

}  // namespace
