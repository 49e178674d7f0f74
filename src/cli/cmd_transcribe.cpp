// voxalune-cli transcribe --model PATH [--language L] [--previous TEXT] [--plan] FILE.wav
// A PCM WAV file of any rate and channel count, down-mixed and resampled as the recorder
// does, transcribed by the speech engine; --plan prints what the engine would use instead.
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "audio/recorder.h"
#include "audio/resample.h"
#include "audio/wav.h"
#include "cli/cli.h"
#include "stt/engine.h"

namespace {

// Keeps an absent text apart from an empty one in the plan: the first prints as null, the second
// as "".
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

int transcribe(const std::vector<std::string>& args) {
  std::optional<std::string> model, previous, file;
  std::string language = "auto";
  bool plan_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option in last place has no value and drops through to the usage error. Otherwise the
    // next word is taken whatever it looks like: after --previous, the word "--plan" is the
    // previous text and not the switch.
    const bool has_value = i + 1 < args.size();
    if (arg == "--model" && has_value) model = args[++i];
    else if (arg == "--language" && has_value) language = args[++i];
    else if (arg == "--previous" && has_value) previous = args[++i];
    else if (arg == "--plan") plan_only = true;
    else if (!file && !arg.starts_with("--")) file = arg;
    else return voxalune::cli::kUsage;
  }
  if (!model || !file) return voxalune::cli::kUsage;

  auto wav = voxalune::audio::read_wav(*file);
  if (!wav) {
    std::cerr << wav.error() << "\n";
    return 1;
  }
  // Channels are merged before resampling because the samples are interleaved; interpolating
  // between neighbours would otherwise blend left with right.
  std::vector<float> samples = voxalune::audio::downmix(wav->samples, wav->channels);
  // The ratio is source rate over target rate, so 48000 Hz against a 16000 Hz target gives 3.
  // Audio already at 16000 Hz skips the step.
  if (wav->rate != 16000) samples = voxalune::audio::resample_linear(samples, wav->rate / voxalune::audio::kTargetRate);

  voxalune::stt::SttEngine engine;
  if (auto loaded = engine.load_model(*model); !loaded) {
    std::cerr << loaded.error() << "\n";
    return 1;
  }

  if (plan_only) {
    // Plans with the same samples, language and previous text that transcribe gets below, and only
    // after the model has loaded, so --plan still needs a model that loads.
    const auto plan = engine.plan(samples, language, previous);
    nlohmann::ordered_json json{{"samples_used", plan.samples_used}, {"audio_ctx", plan.audio_ctx},
                                {"max_tokens", plan.max_tokens},     {"n_threads", plan.n_threads},
                                {"english_only", plan.english_only}, {"language", optional_text(plan.language)},
                                {"initial_prompt", optional_text(plan.initial_prompt)}};
    // Compact output with non-ASCII text left unescaped. The replace handler substitutes invalid
    // UTF-8, which an argument such as --previous can contain, where the default handler would
    // throw.
    std::cout << json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
  }

  auto text = engine.transcribe(samples, language, previous);
  if (!text) {
    std::cerr << text.error() << "\n";
    return 1;
  }
  std::cout << *text << "\n";
  return 0;
}

voxalune::cli::Registrar r("transcribe", "transcribe --model PATH [--language auto|CODE] [--previous TEXT] [--plan] FILE.wav",
                           transcribe);

}  // namespace
