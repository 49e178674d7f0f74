// voxalune-cli record --seconds N OUT.wav: the default input device through the recorder,
// written as 16 kHz mono 16-bit WAV.
#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <thread>

#include "audio/recorder.h"
#include "audio/wav.h"
#include "cli/cli.h"

namespace {

std::optional<double> parse_seconds(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so the end must also match the end of
  // the text: "2.5" passes, "2.5s" doesn't. It also accepts "inf" and "nan", which is why
  // finiteness is checked.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

int record(const std::vector<std::string>& args) {
  std::optional<double> seconds;
  std::optional<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --seconds without a following word fails this test and, since it begins with "--", ends as
    // a usage error instead of becoming the file name.
    if (args[i] == "--seconds" && i + 1 < args.size()) {
      seconds = parse_seconds(args[++i]);
      if (!seconds) return voxalune::cli::kUsage;
    } else if (!out && !args[i].starts_with("--")) {
      out = args[i];
    } else {
      return voxalune::cli::kUsage;
    }
  }
  if (!seconds || !out) return voxalune::cli::kUsage;

  // Length in samples at the recorder's target rate: at 16000 Hz, 1.5 seconds gives 24000.
  const auto wanted = static_cast<std::size_t>(std::llround(*seconds * voxalune::audio::kTargetRate));
  voxalune::audio::AudioRecorder recorder;
  if (auto started = recorder.start(std::nullopt, nullptr); !started) {
    std::cerr << started.error() << "\n";
    return 1;
  }
  // A device that delivers faster than real time (a file) ends the recording early.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(*seconds);
  while (std::chrono::steady_clock::now() < deadline && recorder.captured_sample_count() < wanted)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<float> samples = recorder.stop();
  // The loop looks only every 5 ms, so extra samples may have arrived before the stop. A short
  // recording is written as it is, without padding.
  if (samples.size() > wanted) samples.resize(wanted);

  if (auto written = voxalune::audio::write_wav_mono16(*out, samples, 16000); !written) {
    std::cerr << written.error() << "\n";
    return 1;
  }
  return 0;
}

voxalune::cli::Registrar r("record", "record --seconds N OUT.wav", record);

}  // namespace
