// links: voxalune_api
// Rule-based cleanup on dictation-sized texts and on long ones.
#include <benchmark/benchmark.h>

#include <string>

#include "api/cleanup.h"

namespace {

// Builds its text before the timing loops start, so concatenation is never measured; a count of
// zero gives an empty string.
std::string repeated(const std::string& piece, int64_t times) {
  std::string text;
  for (int64_t i = 0; i < times; ++i) text += piece;
  return text;
}

void BM_LatinDictation(benchmark::State& state) {
  std::string text = repeated(
      "um, so, like, i was gonna say, you know, that it's basically done. iwant to ship it ", state.range(0));
  // DoNotOptimize keeps the compiler from dropping a call whose result is otherwise unused.
  for (auto _ : state) benchmark::DoNotOptimize(voxalune::cleanup::local_cleanup(text, "formal"));
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_LatinDictation)->Arg(1)->Arg(10)->Arg(1000);

void BM_CjkDictation(benchmark::State& state) {
  std::string text = repeated("今日は会議があります。明日の予定を確認してください。", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(voxalune::cleanup::local_cleanup(text, "neutral"));
  // The rate counts UTF-8 bytes, not characters: one piece is 26 characters but 78 bytes, so
  // compare it with the Latin figure with care.
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_CjkDictation)->Arg(1)->Arg(10)->Arg(1000);

// Every replacement brings the next occurrence into being.
void BM_CascadingReplacements(benchmark::State& state) {
  // A count of 2 gives "a, you know, you know, b".
  std::string text = "a" + repeated(", you know", state.range(0)) + ", b";
  for (auto _ : state) benchmark::DoNotOptimize(voxalune::cleanup::local_cleanup(text, "neutral"));
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
// The inputs are 104 and 100004 bytes long; a lower byte rate on the second means the cost grows
// faster than the length.
BENCHMARK(BM_CascadingReplacements)->Arg(10)->Arg(10000);

}  // namespace
