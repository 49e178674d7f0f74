// voxalune-cli devices / record / transcribe on the ALSA file microphone and a synthetic model.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "audio/alsa_mic.h"
#include "audio/wav.h"

namespace voxalune {
namespace {

const std::string kModels = VOXALUNE_TEST_MODELS;

struct Outcome {
  // Stays -1 if the shell cannot be launched, and is also -1 if the command did not exit normally,
  // so it never looks like a real exit status.
  int status = -1;
  std::string out;
};

// Runs the command line with the shell (after `prefix`, a wrapper such as taskset); standard
// error is left alone.
Outcome run(const std::string& arguments, const std::string& prefix = "") {
  Outcome result;
  // Only the program's path is quoted. The arguments reach the shell as written, so callers can
  // add redirections and must quote paths themselves. The prefix stands first, so it can be a
  // wrapper or a variable assignment.
  FILE* pipe = ::popen((prefix + " '" + VOXALUNE_CLI + "' " + arguments).c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // The output is read to its end before pclose waits; a child blocked on a full pipe would
  // otherwise never exit. Appending by length keeps any zero bytes.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Lets a path with spaces survive the shell. The path must not contain a single quote itself.
std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST(CliSpeech, DevicesIsCompactJsonAndALineFeed) {
  test::TempDir dir;
  test::write_raw(dir / "in.raw", std::vector<std::int16_t>(16000, 0));
  test::use_mono_microphone(dir, dir / "in.raw");
  Outcome devices = run("devices");
  ASSERT_EQ(devices.status, 0);
  ASSERT_TRUE(devices.out.ends_with("}]\n")) << devices.out;
  EXPECT_NE(devices.out.find("{\"name\":\"default\",\"is_default\":true}"), std::string::npos) << devices.out;
  EXPECT_NE(devices.out.find("{\"name\":\"micfile\",\"is_default\":false}"), std::string::npos) << devices.out;
  // Shows that the JSON has no padding, which works only as long as no listed device name contains
  // a space.
  EXPECT_EQ(devices.out.find(' '), std::string::npos);
  // Status 2 stands for a wrong command line, here and in the tests below; status 1 is a failure
  // while doing the work.
  EXPECT_EQ(run("devices extra").status, 2);
}

TEST(CliSpeech, RecordWritesSixteenKilohertzMonoWav) {
  test::TempDir dir;
  std::vector<std::int16_t> source(48000);
  // Runs from -10000 to 9999, so each value fits 16 bits. The subtraction wraps in unsigned
  // arithmetic for small i, and the cast brings back the negative value: i = 0 gives -10000.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  test::write_raw(dir / "in.raw", source);
  test::use_mono_microphone(dir, dir / "in.raw");

  ASSERT_EQ(run("record --seconds 1.5 " + quote(dir / "out.wav")).status, 0);
  auto wav = audio::read_wav(dir / "out.wav");
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->rate, 16000u);
  EXPECT_EQ(wav->channels, 1);
  // 1.5 s at 16,000 Hz. The source holds 48,000 samples, twice what is needed, so the recording
  // does not run out of input.
  ASSERT_EQ(wav->samples.size(), 24000u);
  // An exact comparison: the samples must pass through capture and the 16-bit file without gain,
  // offset or loss. Dividing by 32768, a power of two, adds no rounding.
  for (std::size_t i = 0; i < wav->samples.size(); ++i) ASSERT_EQ(wav->samples[i], source[i] / 32768.0f) << i;
  // A 44-byte header and two bytes per sample, 48,044 bytes in all.
  EXPECT_EQ(std::filesystem::file_size(dir / "out.wav"), 44u + 2 * 24000);

  // In turn: no duration, a zero duration, one that is not a number, no output file, and two
  // output files.
  for (const std::string bad : {"record out.wav", "record --seconds 0 out.wav", "record --seconds x out.wav",
                                "record --seconds 1", "record --seconds 1 a.wav b.wav"})
    EXPECT_EQ(run(bad).status, 2) << bad;
}

TEST(CliSpeech, TranscribeAndPlan) {
  test::TempDir dir;
  // 2 s of stereo at 44.1 kHz: loud for a second, then silent.
  std::vector<float> frames;
  for (int i = 0; i < 88200; ++i) {
    float v = i < 44100 ? 0.4f * std::sin(static_cast<float>(i) * 0.05f) : 0.0f;
    // The same value goes to the left and the right channel, so down-mixing gives back v.
    frames.insert(frames.end(), {v, v});
  }
  {
    // A 32-bit float WAV written by hand.
    std::string bytes = "RIFF____WAVEfmt ";
    // Both helpers append the number's bytes as they lie in memory, which gives WAV's
    // little-endian order only on a little-endian machine.
    auto u32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    // Format 3 is IEEE float. A frame is 2 channels of 4 bytes, hence the 8 in the byte rate and
    // the block size.
    u32(16), u16(3), u16(2), u32(44100), u32(44100 * 8), u16(8), u16(32);
    bytes += "data";
    u32(static_cast<std::uint32_t>(frames.size() * 4));
    bytes.append(reinterpret_cast<const char*>(frames.data()), frames.size() * 4);
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the command line reads it.
    std::ofstream(dir / "clip.wav", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string clip = quote(dir / "clip.wav");
  const std::string english = quote(kModels + "/ggml-test.en.bin"), multilingual = quote(kModels + "/ggml-test.bin");

  // Asks for German on an English-only model, which must still plan "en". The double space in the
  // previous text must come out as one space at the end of the prompt.
  Outcome plan = run("transcribe --model " + english + " --language de --previous 'one  two' --plan " + clip);
  ASSERT_EQ(plan.status, 0);
  ASSERT_TRUE(plan.out.ends_with("}\n"));
  // The ordered type keeps the keys as they were printed; plain nlohmann::json would sort them and
  // the check of their order would mean nothing.
  auto json = nlohmann::ordered_json::parse(plan.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"samples_used", "audio_ctx", "max_tokens", "n_threads", "english_only",
                                            "language", "initial_prompt"}));
  // 88,200 frames at 44.1 kHz become 32,000 samples, the loud second the first 16,000; the
  // silent second is trimmed to 0.2 s after the last loud window.
  EXPECT_EQ(json["samples_used"], 16000 + 3200);
  // 19,200 samples make 120 steps of 160, and 64 are added: 184.
  EXPECT_EQ(json["audio_ctx"], 19200 / 160 + 64);
  EXPECT_EQ(json["max_tokens"], 32);
  EXPECT_EQ(json["english_only"], true);
  EXPECT_EQ(json["language"], "en");
  const std::string prompt = json["initial_prompt"];
  EXPECT_TRUE(prompt.starts_with("So I wanted to jot down")) << prompt;
  EXPECT_TRUE(prompt.ends_with("tonight.\n\none two")) << prompt;

  // Detection and no prompt: both null. Two processors: two threads.
  Outcome detect = run("transcribe --model " + multilingual + " --plan " + clip);
  ASSERT_EQ(detect.status, 0);
  auto detected = nlohmann::json::parse(detect.out);
  EXPECT_TRUE(detected["language"].is_null());
  EXPECT_TRUE(detected["initial_prompt"].is_null());
  EXPECT_EQ(detected["english_only"], false);
  // taskset confines the process to processors 0 and 1, so the thread count no longer depends on
  // the machine, provided both are available to the test.
  Outcome pinned = run("transcribe --model " + multilingual + " --plan " + clip, "taskset -c 0,1");
  ASSERT_EQ(pinned.status, 0);
  EXPECT_EQ(nlohmann::json::parse(pinned.out)["n_threads"], 2);

  Outcome text = run("transcribe --model " + english + " " + clip);
  ASSERT_EQ(text.status, 0);
  ASSERT_TRUE(text.out.ends_with("\n"));
  // The transcript is a single line. Its wording is not pinned, but the second run below must
  // print the same text.
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 1);
  EXPECT_EQ(run("transcribe --model " + english + " " + clip).out, text.out);

  // A model that cannot be loaded is a failure at run time and not a usage error: status 1, with
  // nothing on standard output.
  Outcome missing = run("transcribe --model " + quote(dir / "none.bin") + " " + clip + " 2>/dev/null");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  // These three lack the model, lack the clip, and name an unknown option.
  EXPECT_EQ(run("transcribe " + clip).status, 2);
  EXPECT_EQ(run("transcribe --model " + english).status, 2);
  EXPECT_EQ(run("transcribe --model " + english + " --bogus " + clip).status, 2);
}

// whisper.cpp's and ggml's own report of a load goes through the logging facade at debug level:
// at the default level standard error holds warnings and errors only.
TEST(CliSpeech, TheLibrariesLoadReportIsADebugRecord) {
  test::TempDir dir;
  std::vector<float> samples(16000, 0.0f);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
  ASSERT_TRUE(audio::write_wav_mono16(dir / "clip.wav", samples, 16000));
  // The order of the redirections matters: standard error is first pointed at the pipe, then
  // standard output is discarded. The other way round, both would be discarded and the test would
  // see nothing.
  const std::string command = "transcribe --model " + quote(std::filesystem::path(kModels) / "ggml-test.en.bin") +
                              " " + quote(dir / "clip.wav") + " 2>&1 >/dev/null";

  // Removes a level inherited from the environment, so that the default level is what gets tested.
  Outcome quiet = run(command, "env -u SPDLOG_LEVEL");
  ASSERT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out.find("whisper_"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.out.find("ggml_"), std::string::npos) << quiet.out;
  std::istringstream lines(quiet.out);
  // Warnings and errors may appear, but any other line, including one without a level, fails the
  // test.
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.find("] [warning] ") != std::string::npos || line.find("] [error] ") != std::string::npos) << line;

  // The shell reads the prefix as an assignment for this one command. It names a single logger,
  // whose debug records must then appear.
  Outcome asked = run(command, "SPDLOG_LEVEL=voxalune_lib::stt::library=debug");
  ASSERT_EQ(asked.status, 0);
  EXPECT_NE(asked.out.find("[voxalune_lib::stt::library] [debug] whisper_model_load: "), std::string::npos) << asked.out;
}

}  // namespace
}  // namespace voxalune
