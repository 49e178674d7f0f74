// The recorder on the real ALSA path: the default PCM is ALSA's file plugin reading a raw
// file (alsa_mic.h), once as a device that offers 16 kHz mono and once as a 48 kHz
// stereo-only device that the recorder must down-mix and resample.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/alsa_mic.h"
#include "support/log_capture.h"
#include "audio/recorder.h"

namespace voxalune::audio {
namespace {

using test::TempDir;

// Records until at least `count` samples are in, then stops.
std::vector<float> record(AudioRecorder& recorder, std::size_t count, LevelSender levels = nullptr) {
  auto started = recorder.start(std::nullopt, std::move(levels));
  EXPECT_TRUE(started) << (started ? "" : started.error());
  if (!started) return {};
  EXPECT_TRUE(test::wait_until([&] { return recorder.captured_sample_count() >= count; }));
  return recorder.stop();
}

std::vector<std::int16_t> pseudo_speech(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  std::uint32_t state = 12345;
  for (auto& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(state >> 16);
  }
  return samples;
}

TEST(AlsaCapture, SixteenKilohertzMonoArrivesSampleForSample) {
  TempDir dir;
  const auto source = pseudo_speech(40000);
  test::write_raw(dir / "in.raw", source);
  test::use_mono_microphone(dir, dir / "in.raw");

  voxalune::testing::LogCapture log("voxalune_lib::audio", "%l %v");
  AudioRecorder recorder;
  auto samples = record(recorder, source.size());
  ASSERT_GE(samples.size(), source.size());
  for (std::size_t i = 0; i < source.size(); ++i)
    ASSERT_EQ(samples[i], source[i] / 32768.0f) << "sample " << i;
  EXPECT_EQ(log.text().find("resampling"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("info Audio recording started on device: default\n"), std::string::npos) << log.text();
  EXPECT_FALSE(recorder.is_capturing());
  EXPECT_TRUE(recorder.stop().empty());
}

TEST(AlsaCapture, LevelsPerBlockAndTheChannelClosesAtStop) {
  struct Case {
    std::int16_t value;  // constant signal, value / 32768
    float level;
  };
  for (const Case& c : {Case{4096, 1.0f}, Case{2048, 0.5f}, Case{16384, 1.0f}, Case{0, 0.0f}}) {
    TempDir dir;
    test::write_raw(dir / "in.raw", std::vector<std::int16_t>(16000, c.value));
    test::use_mono_microphone(dir, dir / "in.raw");
    AudioRecorder recorder;
    auto levels = Channel<float>::make();
    auto samples = record(recorder, 16000, levels);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front(), c.value / 32768.0f);
    // Stop dropped the stream, and with it the sender: the receiver drains and sees the end.
    EXPECT_TRUE(levels->closed());
    std::size_t count = 0;
    while (auto level = levels->receive()) {
      ++count;
      EXPECT_EQ(*level, c.level) << "value " << c.value;
    }
    EXPECT_GT(count, 0u);
  }
}

TEST(AlsaCapture, StereoOnlyDeviceIsDownmixedAndResampledFrom48Kilohertz) {
  TempDir dir;
  // Two seconds of interleaved frames: a constant 0.2/0.4 second, then a changing signal.
  std::vector<float> source;
  for (int i = 0; i < 48000; ++i) source.insert(source.end(), {0.2f, 0.4f});
  for (int i = 0; i < 48000; ++i) source.insert(source.end(), {static_cast<float>(i % 97) / 97.0f, -0.5f});
  test::write_raw(dir / "in.raw", source);
  test::use_stereo_microphone(dir, dir / "in.raw");

  voxalune::testing::LogCapture log("voxalune_lib::audio", "%l %v");
  AudioRecorder recorder;
  auto levels = Channel<float>::make();
  auto samples = record(recorder, 32000, levels);
  EXPECT_NE(log.text().find("info Device does not support 16kHz mono; using native 48000Hz 2ch and resampling\n"),
            std::string::npos)
      << log.text();
  // The device delivers blocks of a whole number of 3-frame groups, so output j is frame 3j.
  ASSERT_GE(samples.size(), 32000u);
  EXPECT_NEAR(samples[0], 0.3f, 1e-7);
  for (std::size_t j = 0; j < 32000; ++j) {
    const float expected = (source[6 * j] + source[6 * j + 1]) / 2.0f;
    ASSERT_EQ(samples[j], expected) << "sample " << j;
  }
  auto first = levels->receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1.0f);  // 0.3 is well above full scale for the meter
}

TEST(AlsaCapture, DevicesAndNames) {
  TempDir dir;
  // Float samples: the plain file device (no plug in front) hands the file over as it is.
  test::write_raw(dir / "in.raw", std::vector<float>(16000, 0.25f));
  test::use_mono_microphone(dir, dir / "in.raw");

  auto devices = list_input_devices();
  EXPECT_NE(std::find(devices.begin(), devices.end(), DeviceInfo{"default", true}), devices.end());
  EXPECT_NE(std::find(devices.begin(), devices.end(), DeviceInfo{"micfile", false}), devices.end());
  for (const auto& device : devices) EXPECT_NE(device.name, "null");

  AudioRecorder recorder;
  ASSERT_TRUE(recorder.start("micfile", nullptr));
  EXPECT_TRUE(test::wait_until([&] { return recorder.captured_sample_count() > 0; }));
  EXPECT_EQ(recorder.stop().front(), 0.25f);

  auto levels = Channel<float>::make();
  auto missing = recorder.start("micfile2", levels);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Device 'micfile2' not found");
  EXPECT_TRUE(levels->closed());
}

TEST(AlsaCapture, NoDefaultInputDevice) {
  TempDir dir;
  test::write_raw(dir / "in.raw", std::vector<std::int16_t>(16000, 100));
  test::use_no_microphone(dir, dir / "in.raw");

  AudioRecorder recorder;
  auto levels = Channel<float>::make();
  auto started = recorder.start(std::nullopt, levels);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No default input device");
  EXPECT_TRUE(levels->closed());
  EXPECT_FALSE(recorder.is_capturing());

  auto devices = list_input_devices();
  EXPECT_NE(std::find(devices.begin(), devices.end(), DeviceInfo{"micfile", false}), devices.end());
  for (const auto& device : devices) EXPECT_FALSE(device.is_default) << device.name;
}

}  // namespace
}  // namespace voxalune::audio
