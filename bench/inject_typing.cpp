// links: voxalune_inject
// Delivery speed into a focused GTK entry of this program: characters per second typed, for
// ASCII text and for text with characters that are on no key, and the time of a paste.
// Run on a display: tests/desktop-session.sh build/bench/bench_inject_typing
#include <benchmark/benchmark.h>
#include <glib.h>

#include <optional>
#include <string>

#include "inject/desktop.h"
#include "inject/text_injector.h"

namespace {

using voxalune::inject::TextInjector;
using voxalune::state::InjectionMode;

// Empty until main has initialised GTK: a plain global would be constructed before main runs.
std::optional<voxalune::test::EntryWindow> entry;

// Each iteration clears the entry, injects the text and compares what arrived. Only the inject
// call is timed, and a failed or altered delivery ends the benchmark with an error instead of a
// figure.
void deliver(benchmark::State& state, const std::string& text, InjectionMode mode) {
  // Counts code points rather than bytes, so "é" is one character although it takes two bytes in
  // UTF-8.
  const double chars = static_cast<double>(g_utf8_strlen(text.c_str(), -1));
  for (auto _ : state) {
    state.PauseTiming();
    entry->set_text("");
    state.ResumeTiming();
    auto result = TextInjector::inject(text, mode);
    state.PauseTiming();
    if (!result) {
      state.SkipWithError(result.error().c_str());
      // SkipWithError does not leave the loop by itself, hence the break.
      break;
    }
    if (entry->text() != text) {
      state.SkipWithError(("delivered: " + entry->text()).c_str());
      break;
    }
    state.ResumeTiming();
  }
  // The library multiplies this per-iteration count by the iterations and divides by the elapsed
  // time: 54 characters, 5 iterations and 2 s give 135 per second.
  state.counters["chars_per_s"] = benchmark::Counter(chars, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chars"] = chars;
}

const std::string kAscii = "The quick brown fox jumps over the lazy dog, 42 times!";
const std::string kAccents = "Hé café à l'été, naïve façade, über Straße, señor";
const std::string kCjk = "日本語のテキストを入力します。東京と大阪と京都";
const std::string kEmoji = "🎤 ok 👍 🎉 done ✅ 🚀 ❤️";
const std::string kAccentsLong =
    "Le café de la gare ouvre à sept heures; les élèves arrivent tôt, déjeunent vite et "
    "repartent à l'école. Où est la fenêtre? Voilà, c'est fermé: très bien, merci beaucoup.";
const std::string kMixed = "Meeting at 10:30 — café ☕, 日本 🎤 ok";

}  // namespace

// Wall-clock time is used because CPU time would omit any waiting during delivery. The fixed
// iteration count stops the library from choosing its own.
BENCHMARK_CAPTURE(deliver, type_ascii, kAscii, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_accents, kAccents, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_accents_long, kAccentsLong, InjectionMode::Type)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_cjk, kCjk, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_emoji, kEmoji, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_mixed, kMixed, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
// Uses the same text as type_mixed, so the two results differ only by injection mode.
BENCHMARK_CAPTURE(deliver, paste_mixed, kMixed, InjectionMode::Clipboard)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!voxalune::test::init_gtk()) return 1;
  entry.emplace();
  // Without the focus the keystrokes would not reach this entry, so nothing is run.
  if (!entry->focused()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Destroys the entry while main is still running, not during static destruction.
  entry.reset();
  return 0;
}
