// Real speech (jfk.mp3 of the whisper.cpp tree, decoded by ffmpeg) through the ALSA capture
// path into the engine. The synthetic model's text is garbage; what must hold is that the
// capture is lossless, the run succeeds and is deterministic, and the trailing silence goes.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/alsa_mic.h"
#include "audio/recorder.h"
#include "audio/resample.h"
#include "stt/engine.h"

namespace voxalune {
namespace {

const std::filesystem::path kEnglish = std::filesystem::path(VOXALUNE_TEST_MODELS) / "ggml-test.en.bin";
constexpr std::size_t kJfkSamples = 176000;  // 11 s at 16 kHz, loud up to its last window

std::vector<float> record_all(std::size_t count) {
  audio::AudioRecorder recorder;
  auto started = recorder.start(std::nullopt, Channel<float>::make());
  EXPECT_TRUE(started) << (started ? "" : started.error());
  EXPECT_TRUE(test::wait_until([&] { return recorder.captured_sample_count() >= count; }));
  return recorder.stop();
}

TEST(SpeechThroughAlsa, SixteenKilohertzMono) {
  test::TempDir dir;
  ASSERT_TRUE(test::decode_jfk(dir / "jfk.raw", "s16le", 1, 16000));
  auto speech = test::read_raw<std::int16_t>(dir / "jfk.raw");
  ASSERT_EQ(speech.size(), kJfkSamples);
  speech.resize(speech.size() + 32000, 0);  // two seconds of silence after the speech
  test::write_raw(dir / "mic.raw", speech);
  test::use_mono_microphone(dir, dir / "mic.raw");

  const auto captured = record_all(speech.size());
  ASSERT_GE(captured.size(), speech.size());
  std::vector<float> direct(speech.size());
  for (std::size_t i = 0; i < speech.size(); ++i) direct[i] = speech[i] / 32768.0f;
  ASSERT_TRUE(std::equal(direct.begin(), direct.end(), captured.begin()));

  stt::SttEngine engine;
  ASSERT_TRUE(engine.load_model(kEnglish));
  // The silence, and whatever the device repeated after the file's end, is cut 0.2 s after
  // the last loud window of the speech.
  const auto plan = engine.plan(captured, "auto", std::nullopt);
  EXPECT_EQ(plan.samples_used, kJfkSamples + 3200);
  EXPECT_EQ(plan.audio_ctx, (kJfkSamples + 3200) / 160 + 64);
  EXPECT_EQ(plan.max_tokens, 53);
  EXPECT_EQ(plan.language, "en");

  auto text = engine.transcribe(captured, "auto", std::nullopt);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(engine.transcribe(captured, "auto", std::nullopt), text);
  EXPECT_EQ(engine.transcribe(direct, "auto", std::nullopt), text);
}

TEST(SpeechThroughAlsa, FortyEightKilohertzStereo) {
  test::TempDir dir;
  ASSERT_TRUE(test::decode_jfk(dir / "jfk.raw", "f32le", 2, 48000));
  auto speech = test::read_raw<float>(dir / "jfk.raw");
  const std::size_t speech_frames = speech.size() / 2;
  ASSERT_NEAR(static_cast<double>(speech_frames), 3.0 * kJfkSamples, 2000);
  speech.resize(speech.size() + 2 * 96000, 0.0f);  // two seconds of silence
  test::write_raw(dir / "mic.raw", speech);
  test::use_stereo_microphone(dir, dir / "mic.raw");

  const auto captured = record_all(speech.size() / 6);
  // Down-mixed to the mean of the two channels and taken at every third frame: a linear
  // resampler at a whole ratio lands on the input frames themselves.
  const std::size_t frames = speech.size() / 2;
  ASSERT_GE(captured.size(), frames / 3);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < frames / 3; ++i) {
    const float expected = (speech[6 * i] + speech[6 * i + 1]) / 2.0f;
    if (std::abs(captured[i] - expected) > 1e-6f) ++differing;
  }
  EXPECT_EQ(differing, 0u);

  stt::SttEngine engine;
  ASSERT_TRUE(engine.load_model(kEnglish));
  const auto plan = engine.plan(captured, "de", std::nullopt);
  const std::size_t speech_end = speech_frames / 3;
  EXPECT_GE(plan.samples_used, speech_end + 3200 - 1600);
  EXPECT_LE(plan.samples_used, speech_end + 3200 + 1600);

  auto text = engine.transcribe(captured, "de", "and so my fellow Americans");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(engine.transcribe(captured, "de", "and so my fellow Americans"), text);
}

}  // namespace
}  // namespace voxalune
