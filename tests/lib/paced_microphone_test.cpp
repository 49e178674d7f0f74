// The paced microphone the dictation, agent and page tests speak into: a recording of N seconds
// through voxalune-cli (the real capture path) takes about N seconds and holds the clip's first
// N seconds sample for sample, for every recording made with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/wav.h"
#include "lib/paced_microphone.h"
#include "support/cli_run.h"
#include "support/hang_limit.h"

namespace voxalune {
namespace {

using namespace std::chrono_literals;

TEST(PacedMicrophoneTest, EachRecordingHearsTheClipFromItsStartInRealTime) {
  testing::TempDir dir;
  std::vector<std::int16_t> clip = test::jfk_clip(dir.path());
  ASSERT_GT(clip.size(), 80'000u) << "ffmpeg could not decode the clip";
  test::PacedMicrophone microphone(dir.path(), clip);

  // A second recording starts the clip afresh, as the next dictation of a test does.
  for (const int seconds : {5, 2}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    const auto started = std::chrono::steady_clock::now();
    const testing::CliRun run =
        testing::run_cli(dir.path(), "record --seconds " + std::to_string(seconds) + " '" + (dir / "out.wav").string() + "'");
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_EQ(run.status, 0) << run.err;

    // The sound cannot arrive sooner than it is spoken (less what the pipe held when the capture
    // began, and the recorder's own rounding); the upper bound only catches a rig that stalls.
    EXPECT_GE(took.count(), seconds * 900) << "ms";
    EXPECT_LT(took, voxalune::testing::hang_limit(std::chrono::seconds(seconds + 30)));

    auto wav = audio::read_wav(dir / "out.wav");
    ASSERT_TRUE(wav) << wav.error();
    ASSERT_EQ(wav->rate, 16000u);
    ASSERT_EQ(wav->channels, 1);
    ASSERT_EQ(wav->samples.size(), seconds * 16'000u);
    std::size_t equal = 0, first_difference = wav->samples.size();
    for (std::size_t i = 0; i < wav->samples.size(); ++i) {
      if (wav->samples[i] == clip[i] / 32768.0f) {
        ++equal;
      } else if (first_difference == wav->samples.size()) {
        first_difference = i;
      }
    }
    EXPECT_EQ(equal, wav->samples.size()) << "the first difference at sample " << first_difference;
  }
  EXPECT_GE(microphone.openings(), 2);
}

}  // namespace
}  // namespace voxalune
