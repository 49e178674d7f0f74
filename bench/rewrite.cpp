// A rewrite at SmolLM2-135M dimensions (Q8_0) through LlmEngine, against a bare libllama
// greedy loop that runs the same passes on the same prompt ids: our overhead as a ratio.
// With --engine-only, only the engine's rewrites, one line per word count ("engine N words:
// S s"), for bench/busy_machine.sh to compare builds with.
//   bench_rewrite [--threads N] [--reps N] [--words N ...] [--engine-only]
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <optional>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "llm/engine.h"
#include "model_gen.h"

namespace {

using Clock = std::chrono::steady_clock;
using voxalune::llm::LlmEngine;
using voxalune::llm::ModelWeights;
using voxalune::llm::Tokenizer;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
  timespec t{};
  // The counter runs from process start, so only the difference of two readings means anything. It
  // sums over threads: four threads busy for 0.5 s add about 2 s.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Takes a copy, so sorting leaves the caller's timings in run order. The vector must not be empty.
// An even count yields the upper of the two middle values: {1, 2, 3, 4} gives index 2, so 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Builds the text by cycling through the 28-word sentence, so a word count gives the same text in
// every run. 50 words are one whole sentence plus 22 words of the next, ending at "release".
std::string dictation(std::size_t words) {
  static const std::vector<std::string> sentence = {
      "so", "um", "I", "was", "thinking", "that", "we", "should", "like", "meet", "tomorrow", "at", "the",
      "office", "and", "you", "know", "talk", "about", "the", "new", "release", "before", "the", "end",
      "of", "the", "week"};
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += sentence[i % sentence.size()];
  }
  return text;
}

// On a tie max_element keeps the first maximum, so the lowest id wins: {0.1, 0.7, 0.7} gives 1.
// This keeps the greedy loop deterministic.
uint32_t argmax(const float* logits, int n) {
  return static_cast<uint32_t>(std::max_element(logits, logits + n) - logits);
}

// Owns one llama model and its context, and is the baseline the engine is timed against. One
// instance serves many runs, each starting from cleared memory.
struct Bare {
  llama_model* model = nullptr;
  llama_context* ctx = nullptr;
  int vocab = 0;

  Bare(const std::string& path, int threads, uint32_t context) {
    auto mp = llama_model_default_params();
    mp.n_gpu_layers = 0;
    // Reads the weights into memory at load, so that page faults on a mapped file do not fall into
    // the timed passes.
    mp.use_mmap = false;
    model = llama_model_load_from_file(path.c_str(), mp);
    auto cp = llama_context_default_params();
    cp.n_ctx = context;
    // A batch as large as the context lets run() hand over the whole prompt in a single
    // llama_decode call.
    cp.n_batch = context;
    cp.n_seq_max = 1;
    cp.n_threads = threads;
    cp.n_threads_batch = threads;
    cp.no_perf = true;
    ctx = llama_init_from_model(model, cp);
    vocab = llama_vocab_n_tokens(llama_model_get_vocab(model));
  }
  ~Bare() {
    // The context refers to the model, so it has to go first.
    llama_free(ctx);
    llama_model_free(model);
  }

  // Returns the passes after the prefill; prefill_seconds gets the prompt pass alone.
  std::size_t run(std::vector<llama_token> prompt, std::size_t budget, uint32_t stop, double& prefill_seconds) {
    auto start = Clock::now();
    // Without this the previous run's tokens would stay in the context, and the new prompt would
    // continue after them instead of starting at position 0.
    llama_memory_clear(llama_get_memory(ctx), true);
    llama_decode(ctx, llama_batch_get_one(prompt.data(), static_cast<int32_t>(prompt.size())));
    // Index -1 is the last output, the logits after the final prompt token. Choosing the first new
    // token counts as prefill time.
    llama_token current = static_cast<llama_token>(argmax(llama_get_logits_ith(ctx, -1), vocab));
    prefill_seconds = seconds_since(start);
    std::size_t passes = 0;
    // The token is checked before it is decoded, so a stop token costs no pass. With a budget of 3
    // and no stop, three passes run and the token chosen by the third is never decoded.
    for (std::size_t step = 0; step < budget; ++step) {
      if (static_cast<uint32_t>(current) == stop) break;
      llama_decode(ctx, llama_batch_get_one(&current, 1));
      ++passes;
      current = static_cast<llama_token>(argmax(llama_get_logits_ith(ctx, -1), vocab));
    }
    return passes;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int threads = ModelWeights::default_threads();
  int reps = 5;
  bool engine_only = false;
  std::vector<std::size_t> word_counts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) threads = std::stoi(argv[++i]);
    else if (arg == "--reps" && i + 1 < argc) reps = std::stoi(argv[++i]);
    else if (arg == "--words" && i + 1 < argc) word_counts.push_back(std::stoul(argv[++i]));
    else if (arg == "--engine-only") engine_only = true;
    else {
      std::cerr << "usage: bench_rewrite [--threads N] [--reps N] [--words N ...] [--engine-only]\n";
      return 2;
    }
  }
  // Each --words adds a count, and the defaults apply only when none was given.
  if (word_counts.empty()) word_counts = {50, 150};

  // A model that never stops, so every rewrite runs its whole budget.
  auto recipe = voxalune::fixtures::smollm2_135m_spec();
  recipe.tied_output = false;
  recipe.script = {" the", " end"};
  // The process id in the name keeps two benchmarks running side by side out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("voxalune-bench-" + std::to_string(::getpid()));
  const auto model_path = dir / "smollm2-135m-q8_0.gguf";
  const auto tokenizer_path = dir / "tokenizer.json";
  auto start = Clock::now();
  if (auto written = voxalune::fixtures::write_model(recipe, model_path, tokenizer_path); !written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  std::printf("model: SmolLM2-135M dimensions, Q8_0, %.1f MB, written in %.2f s; %d threads\n",
              std::filesystem::file_size(model_path) / 1e6, seconds_since(start), threads);

  ModelWeights::Options options;
  options.threads = threads;
  if (engine_only) {
    LlmEngine engine(options);
    if (auto loaded = engine.load_model(model_path, tokenizer_path, "llama"); !loaded) {
      std::cerr << loaded.error() << "\n";
      return 1;
    }
    for (const std::size_t words : word_counts) {
      const std::string text = dictation(words);
      (void)engine.enhance_text(text, "smart");  // warm-up
      std::vector<double> times;
      // Read after the warm-up, so the CPU figure covers just the timed repetitions: 8 s over 5 of
      // them prints 1.60 s.
      const double cpu_start = process_cpu_seconds();
      for (int rep = 0; rep < reps; ++rep) {
        start = Clock::now();
        auto result = engine.enhance_text(text, "smart");
        times.push_back(seconds_since(start));
        if (!result) {
          std::cerr << result.error() << "\n";
          return 1;
        }
      }
      std::printf("engine %zu words: %.3f s (median of %d), %.2f s of CPU per rewrite\n", words, median(times), reps,
                  (process_cpu_seconds() - cpu_start) / reps);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
  }
  // A separate tokenizer from the same file supplies the prompt ids and the stop token that the
  // bare loop takes.
  auto tokenizer = Tokenizer::from_file(tokenizer_path.string()).value();

  // Which model is loaded first changes its speed by some per cent (where its memory lies),
  // so each comparison runs in both load orders; the ratio is their geometric mean.
  std::vector<std::vector<double>> ratios(word_counts.size());
  for (bool bare_first : {false, true}) {
    // Optional, so that it can be built before or after the engine. Both live until the end of
    // this pass and are then destroyed, so the second load order starts with fresh loads.
    std::optional<Bare> bare;
    if (bare_first) bare.emplace(model_path.string(), threads, options.context);
    LlmEngine engine(options);
    // Restarted here so that the engine's load time leaves out a bare model loaded just before it.
    start = Clock::now();
    if (auto loaded = engine.load_model(model_path, tokenizer_path, "llama"); !loaded) {
      std::cerr << loaded.error() << "\n";
      return 1;
    }
    std::printf("%s loaded first; engine load %.3f s\n", bare_first ? "bare libllama" : "engine",
                seconds_since(start));
    if (!bare_first) bare.emplace(model_path.string(), threads, options.context);

    for (std::size_t w = 0; w < word_counts.size(); ++w) {
      const std::size_t words = word_counts[w];
      const std::string text = dictation(words);
      const std::size_t budget = voxalune::llm::token_budget(text);
      const std::string chat = voxalune::llm::chat_prompt(voxalune::llm::system_prompt("smart"), text);
      const auto ids = tokenizer.encode(chat).value();
      const std::vector<llama_token> prompt(ids.begin(), ids.end());
      const uint32_t stop = voxalune::llm::stop_token(tokenizer);

      // Alternate which runs first, so that a change in the machine's load hits both alike.
      std::vector<double> ours, theirs, prefill;
      std::size_t passes = 0;
      (void)engine.enhance_text(text, "smart");  // warm-up
      for (int rep = 0; rep < reps; ++rep) {
        for (int turn = 0; turn < 2; ++turn) {
          // Repetition 0 runs the engine, then the bare loop; repetition 1 has sum 1 on its first
          // turn and so starts with the bare loop. Each side still gets one timing per repetition.
          if ((rep + turn) % 2 == 0) {
            start = Clock::now();
            auto result = engine.enhance_text(text, "smart");
            ours.push_back(seconds_since(start));
            if (!result) {
              std::cerr << result.error() << "\n";
              return 1;
            }
          } else {
            double prefill_seconds = 0;
            start = Clock::now();
            passes = bare->run(prompt, budget, stop, prefill_seconds);
            theirs.push_back(seconds_since(start));
            prefill.push_back(prefill_seconds);
          }
        }
      }
      start = Clock::now();
      for (int i = 0; i < 100; ++i) (void)tokenizer.encode(chat);
      const double encode_seconds = seconds_since(start) / 100;
      // The bare run's time without its prompt pass: medians of 2.0 s and 0.5 s leave 1.5 s, and
      // 60 passes in that are 40 tokens/s.
      const double generate = median(theirs) - median(prefill);
      // Above 1 the engine is slower: 2.1 s against 2.0 s gives 1.05. Index 0 holds the
      // engine-first order, index 1 the bare-first one.
      ratios[w].push_back(median(ours) / median(theirs));
      std::printf(
          "  %zu words: prompt %zu tokens (encoded in %.2f ms), %zu passes after it | engine median %.3f s | "
          "bare libllama median %.3f s (prefill %.0f tokens/s, generation %.0f tokens/s) | ratio %.3f\n",
          words, prompt.size(), encode_seconds * 1e3, passes, median(ours), median(theirs),
          prompt.size() / median(prefill), passes / generate, ratios[w].back());
    }
  }
  // A geometric mean suits ratios because opposite effects cancel: 1.25 and 0.80 give exactly 1,
  // where the arithmetic mean would give 1.025.
  for (std::size_t w = 0; w < word_counts.size(); ++w) {
    std::printf("%zu words: engine / bare libllama = %.3f (geometric mean of both load orders)\n", word_counts[w],
                std::sqrt(ratios[w][0] * ratios[w][1]));
  }
  // The error_code overload does not throw on a file system error, so a failed cleanup cannot
  // spoil a finished benchmark.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
