// links: voxalune_inject
// Delivery speed into a focused GTK entry of this program: characters per second typed, for
// ASCII text and for text with characters that are on no key, and the time of a paste; beside
// it, xdotool typing the same texts with the same delay (its "exact" counter says whether the
// entry then held the text exactly). Each typing starts with the keyboard as the user has it:
// keys lent to characters by the previous one have been given back.
// Run on a display: tests/desktop-session.sh build/bench/bench_inject_typing
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <optional>
#include <vector>
#include <string>

#include "inject/desktop.h"
#include "inject/text_injector.h"

namespace {

using voxalune::inject::TextInjector;
using voxalune::state::InjectionMode;

std::optional<voxalune::test::EntryWindow> entry;
std::vector<KeySym> keyboard;

// Waits (untimed) until the keys lent to characters are given back.
void settle(benchmark::State& state) {
  if (!voxalune::test::run_until([] { return voxalune::test::keyboard_mapping() == keyboard; }))
    state.SkipWithError("the keys lent to characters were not given back");
}

void deliver(benchmark::State& state, const std::string& text, InjectionMode mode) {
  const double chars = static_cast<double>(g_utf8_strlen(text.c_str(), -1));
  for (auto _ : state) {
    state.PauseTiming();
    settle(state);
    entry->set_text("");
    state.ResumeTiming();
    auto result = TextInjector::inject(text, mode);
    state.PauseTiming();
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    if (entry->text() != text) {
      state.SkipWithError(("delivered: " + entry->text()).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["chars_per_s"] = benchmark::Counter(chars, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chars"] = chars;
}

// xdotool as a user runs it, its own start included; timed until the entry shows the text
// (or, when it drops characters, until the entry has stopped changing).
void xdotool_type(benchmark::State& state, const std::string& text) {
  const double chars = static_cast<double>(g_utf8_strlen(text.c_str(), -1));
  int exact = 0;
  for (auto _ : state) {
    state.PauseTiming();
    settle(state);
    entry->set_text("");
    state.ResumeTiming();
    auto run = voxalune::test::run_process({"xdotool", "type", "--delay", "12", "--", text});
    std::string last = entry->text();
    auto changed = std::chrono::steady_clock::now();
    voxalune::test::run_until([&] {
      if (entry->text() != last) last = entry->text(), changed = std::chrono::steady_clock::now();
      return last == text || std::chrono::steady_clock::now() - changed > std::chrono::milliseconds(100);
    });
    if (last == text) ++exact;
    state.PauseTiming();
    if (!run.finished || run.status != 0) {
      state.SkipWithError(("xdotool failed: " + run.err).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["chars_per_s"] = benchmark::Counter(chars, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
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

BENCHMARK_CAPTURE(deliver, type_ascii, kAscii, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_accents, kAccents, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_accents_long, kAccentsLong, InjectionMode::Type)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_cjk, kCjk, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_emoji, kEmoji, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, type_mixed, kMixed, InjectionMode::Type)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(xdotool_type, xdotool_ascii, kAscii)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(xdotool_type, xdotool_accents, kAccents)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(xdotool_type, xdotool_accents_long, kAccentsLong)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(xdotool_type, xdotool_cjk, kCjk)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(xdotool_type, xdotool_emoji, kEmoji)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(xdotool_type, xdotool_mixed, kMixed)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deliver, paste_mixed, kMixed, InjectionMode::Clipboard)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!voxalune::test::init_gtk()) return 1;
  entry.emplace();
  if (!entry->focused()) return 1;
  keyboard = voxalune::test::keyboard_mapping();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  entry.reset();
  return 0;
}
