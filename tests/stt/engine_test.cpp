// The speech engine on synthetic models (tools/whisper_model_gen) and the real whisper.cpp.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <whisper.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "audio/alsa_mic.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "stt/engine.h"
#include "stt/model_file.h"
#include "stt/primers.h"
#include "stt/text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace voxalune::stt {
namespace {

// These tests load small generated models into the engine and check loading, planning,
// transcription and the text it returns. A load either replaces the model in use or returns an
// error string and leaves the previous model working, which several tests confirm by transcribing
// afterwards. Planning settles how many samples are used, the context size, the token budget, the
// language and the prompt, and it can be checked without running the model. Helpers at the top
// build repeatable audio, numbered words and damaged copies of a good model file. Errors are
// compared as exact strings, so a changed message breaks a test.
const std::filesystem::path kModels = VOXALUNE_TEST_MODELS;
const std::filesystem::path kEnglish = kModels / "ggml-test.en.bin";
const std::filesystem::path kMultilingual = kModels / "ggml-test.bin";
const std::filesystem::path kAllF32 = kModels / "ggml-test-f32.en.bin";
// The text load_model gives when the path was accepted but its content did not become a model. The
// detailed reason comes from check_model_file, so the two are checked separately.
const std::string kLoadFailed = "Failed to load model: Failed to create a new whisper context.";

// A second of tones with pauses: something for the encoder to chew on.
std::vector<float> tones(std::size_t count) {
  // Blocks of 4,000 samples alternate, a quarter second each at 16 kHz: 0 to 3999 hold a sine,
  // 4000 to 7999 are zero, and so on. The result depends on the count alone, so transcripts of two
  // calls can be compared.
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = (i / 4000) % 2 == 0 ? 0.3f * std::sin(static_cast<float>(i) * 0.07f) : 0.0f;
  return samples;
}

// Numbered words show which part of a history survives trimming: words(1, 3) gives "w1 w2 w3". The
// result is empty when from is above to.
std::string words(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += (text.empty() ? "w" : " w") + std::to_string(i);
  return text;
}

// Counts the processors this process may run on, not those the machine has, so the expected thread
// count holds in a restricted container or under taskset.
int cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  return CPU_COUNT(&set);
}

using voxalune::testing::read_file;

// The bytes of address space this process has mapped.
rlim_t address_space_in_use() {
  // The status file is read token by token until the VmSize label; the number after it is in
  // kilobytes, hence the factor 1024 below. Without that label the result is 0.
  std::ifstream status("/proc/self/status");
  std::string key;
  rlim_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kilobytes;
      break;
    }
  }
  return kilobytes * 1024;
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next line opens it. An existing file is emptied first, which lets a loop reuse one name.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites four bytes in place, in the machine's own byte order, and never grows the string: at
// + 4 must not exceed its size.
void put_i32(std::string& bytes, std::size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(SttEngineLoad, LoadsReplacesAndLogs) {
  voxalune::testing::LogCapture log("voxalune_lib::stt", "%l %v");
  SttEngine engine;
  EXPECT_FALSE(engine.is_loaded());
  ASSERT_TRUE(engine.load_model(kMultilingual));
  EXPECT_FALSE(engine.english_only());
  EXPECT_EQ(engine.model_path(), kMultilingual);
  EXPECT_EQ(engine.n_threads(), std::min(cpu_count(), 4));  // a 7 MB model: capped at 4

  // Loading again on the same engine must replace the path and the language flag along with the
  // model.
  ASSERT_TRUE(engine.load_model(kEnglish));
  EXPECT_TRUE(engine.english_only());
  EXPECT_EQ(engine.model_path(), kEnglish);

  const std::string text = log.text();
  EXPECT_NE(text.find("info Loading Whisper model from: \"" + kEnglish.string() + "\"\n"), std::string::npos) << text;
  // The thread count is taken from the engine, since it varies with the machine running the test.
  EXPECT_NE(text.find("info Whisper model loaded (7MB, english_only=true) — using " + std::to_string(engine.n_threads()) +
                      " threads\n"),
            std::string::npos)
      << text;
}

TEST(SttEngineLoad, FailedLoadsKeepTheModelInUse) {
  test::TempDir dir;
  SttEngine engine;
  ASSERT_TRUE(engine.load_model(kEnglish));
  const auto samples = tones(16000);
  // The reference transcript. Getting the same one after the failed loads shows that the old model
  // still works, not merely that its path is still reported.
  const auto before = engine.transcribe(samples, "auto", std::nullopt);
  ASSERT_TRUE(before) << before.error();

  write_file(dir / "ggml-broken.bin", "ggml but not a model");
  // The link points to a good model, so the byte 0xff in its name, which is not valid UTF-8, is
  // the sole reason for the refusal.
  std::filesystem::create_symlink(kMultilingual, dir / "bad\xff.bin");
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  // Missing paths appear quoted in the message, with quotes, backslashes, newlines and NUL
  // escaped. The NUL case starts with the name of an existing model: code that stopped at the NUL
  // would load that file instead of reporting it missing. The last two paths exist, a text file
  // and a folder, and fail later, at the load itself.
  const std::vector<Case> cases = {
      {dir / "missing.bin", "Model file not found: \"" + (dir / "missing.bin").string() + "\""},
      {dir / "we\"ird\\na\nme.bin", "Model file not found: \"" + dir.path().string() + "/we\\\"ird\\\\na\\nme.bin\""},
      {std::filesystem::path(kEnglish.string() + std::string(1, '\0') + "x"),
       "Model file not found: \"" + kEnglish.string() + "\\0x\""},
      {dir / "bad\xff.bin", "Invalid path"},
      {dir / "ggml-broken.bin", kLoadFailed},
      {dir.path(), kLoadFailed},
  };
  for (const auto& c : cases) {
    auto result = engine.load_model(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(engine.model_path(), kEnglish);
  EXPECT_TRUE(engine.english_only());
  EXPECT_EQ(engine.transcribe(samples, "auto", std::nullopt), before);
}

TEST(SttEngineLoad, EnglishOnlyComesFromTheFileNameAlone) {
  test::TempDir dir;
  // The folder name holds ".en." too, so a search over the whole path would wrongly mark
  // ggml-large-v3.bin as English-only.
  std::filesystem::create_directory(dir / "models.en.d");
  struct Case {
    std::string name;
    bool english_only;
  };
  for (const auto& c : {Case{"models.en.d/ggml-small.en.bin", true}, Case{"models.en.d/ggml-large-v3.bin", false},
                        Case{"ggml-base.EN.bin", false}, Case{"x.en.", true}}) {
    // Every link leads to the same multilingual file, so a differing result can come from the
    // link's name alone. The match is case-sensitive, and "x.en." counts although nothing follows
    // the last dot.
    std::filesystem::create_symlink(kMultilingual, dir / c.name);
    SttEngine engine;
    ASSERT_TRUE(engine.load_model(dir / c.name)) << c.name;
    EXPECT_EQ(engine.english_only(), c.english_only) << c.name;
  }
}

// Files that whisper.cpp would abort on, load silently, or load as an empty model: each is
// refused before it gets there, and the process lives on.
TEST(SttEngineLoad, CorruptModelFilesAreLoadErrors) {
  const std::string good = read_file(kEnglish);
  // Skips the 48-byte header, two 4-byte mel filter sizes and 80 × 201 floats: 48 + 8 + 64,320 =
  // 64,376, where the vocabulary count stands.
  const std::size_t vocab_at = 48 + 8 + 80 * 201 * 4;
  std::int32_t first_tensor_at = 0;
  {
    // Walk the vocabulary to find where the tensors start.
    std::int32_t count = 0;
    std::memcpy(&count, good.data() + vocab_at, 4);
    std::size_t at = vocab_at + 4;
    // Each entry is a 4-byte length followed by that many bytes, without a terminator. After the
    // last entry, at is the offset of the first tensor header.
    for (std::int32_t i = 0; i < count; ++i) {
      std::uint32_t length = 0;
      std::memcpy(&length, good.data() + at, 4);
      at += 4 + length;
    }
    first_tensor_at = static_cast<std::int32_t>(at);
  }
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  // Patches a fresh copy of the good file, so a case carries one wrong field and its reason cannot
  // come from an earlier case.
  auto with = [&](std::size_t at, std::int32_t value) {
    std::string bytes = good;
    put_i32(bytes, at, value);
    return bytes;
  };
  const std::string f32 = read_file(kAllF32);
  std::string f32_version_1 = f32;
  put_i32(f32_version_1, 44, 1000);  // the same weight type behind a quantization version
  // The numbers given to with are byte offsets: 4 to 44 lie in the header, 52 is the second mel
  // filter size. From first_tensor_at, the dimension count is at 0, the type at 8 and the first
  // extent at 12. A tensor header therefore takes at least 12 bytes, and the five bytes of "junk!"
  // end inside one.
  const std::vector<Case> cases = {
      {"empty", "", "bad magic"},
      {"magic", with(0, 0x46554747), "bad magic"},
      {"header cut", good.substr(0, 20), "inside the header"},
      {"ftype 4", with(44, 4), "unknown weight type"},
      {"ftype 99", with(44, 99), "unknown weight type"},
      {"ftype -1", with(44, -1), "unknown weight type"},
      {"ftype q8_0 over f16 data", with(44, 7), "wrong type"},
      {"vocabulary size", with(4, 60000), "vocabulary size"},
      {"audio context", with(8, 1000), "audio context"},
      {"text context", with(24, 1 << 30), "text context"},
      {"heads", with(16, 3), "head count"},
      {"widths differ", with(28, 128), "decoder width"},
      {"mel bands", with(40, 81), "mel band"},
      {"layers", with(20, 2), "file holds"},
      {"mel filter size", with(52, 200), "mel filters"},
      {"vocabulary count", with(vocab_at, 60000), "vocabulary"},
      {"no tensors", good.substr(0, static_cast<std::size_t>(first_tensor_at)), "file holds 0 of"},
      {"tensor dims", with(static_cast<std::size_t>(first_tensor_at), 5), "corrupt tensor header"},
      {"tensor type", with(static_cast<std::size_t>(first_tensor_at) + 8, 999), "corrupt tensor header"},
      {"tensor shape", with(static_cast<std::size_t>(first_tensor_at) + 12, 65), "wrong shape"},
      {"cut in the last tensor", good.substr(0, good.size() - 100), "file ends inside tensor"},
      {"trailing bytes", good + "junk!", "file ends inside a tensor header"},
      // Whole and well formed, but the first transcription would abort the process.
      {"all weights F32", f32, "F32 weights"},
      {"all weights F32, quantization version 1", f32_version_1, "F32 weights"},
  };
  test::TempDir dir;
  SttEngine engine;
  ASSERT_TRUE(engine.load_model(kEnglish));
  // The untouched file must pass, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(check_model_file(kEnglish));
  for (const auto& c : cases) {
    const auto path = dir / "ggml-corrupt.en.bin";
    write_file(path, c.bytes);
    // The check is called directly to see the specific reason, because load_model replaces it with
    // one general text.
    auto checked = check_model_file(path);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_NE(checked.error().find(c.reason), std::string::npos) << c.name << ": " << checked.error();
    auto loaded = engine.load_model(path);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error(), kLoadFailed) << c.name;
  }
  EXPECT_EQ(engine.model_path(), kEnglish);
  EXPECT_TRUE(engine.transcribe(tones(8000), "en", std::nullopt));
}

// whisper.cpp takes a file that ends early for one that ends there; one that is cut while it
// loads (after the check) is refused, and the model in use stays.
TEST(SttEngineLoad, AFileCutWhileItLoadsIsRefused) {
  test::TempDir dir;
  const auto path = dir / "ggml-shrinking.en.bin";
  std::filesystem::copy_file(kEnglish, path);
  SttEngine engine;
  ASSERT_TRUE(engine.load_model(kMultilingual));

  // whisper.cpp reports the header it has read (through its log) before it reads the rest.
  struct Cut {
    std::filesystem::path path;
    bool done = false;
  } cut{path};
  // The callback is a plain function pointer and cannot capture, so its state travels through the
  // data pointer. That state is a local variable, which is why the callback is removed right after
  // the load.
  whisper_log_set(
      [](ggml_log_level, const char* text, void* data) {
        auto* cut = static_cast<Cut*>(data);
        // Cuts once, at the first message naming n_vocab; without the flag, a later matching
        // message would shorten the file again.
        if (cut->done || std::string_view(text).find("n_vocab") == std::string_view::npos) return;
        // The last 100 bytes belong to the last tensor, so the header and vocabulary stay whole
        // and the loss shows late in the load.
        std::filesystem::resize_file(cut->path, std::filesystem::file_size(cut->path) - 100);
        cut->done = true;
      },
      &cut);
  auto loaded = engine.load_model(path);
  whisper_log_set(nullptr, nullptr);

  // Without this, a refusal for another reason could pass even though the file was never cut.
  ASSERT_TRUE(cut.done);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), kLoadFailed);
  EXPECT_EQ(engine.model_path(), kMultilingual);
  EXPECT_FALSE(check_model_file(path));
}

TEST(SttEnginePlan, TrailingSilenceTrim) {
  auto loud_then_silent = [](std::size_t loud, std::size_t silent) {
    std::vector<float> samples(loud, 0.5f);
    samples.resize(loud + silent, 0.0f);
    return samples;
  };
  auto constant = [](std::size_t n, float value) { return std::vector<float>(n, value); };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // All zeros but the last sample. The full 20,000 must be kept, so a NaN may not count as
  // silence.
  std::vector<float> nan_at_end(20000, 0.0f);
  nan_at_end.back() = nan;
  struct Case {
    std::string name;
    std::vector<float> samples;
    std::size_t used;
  };
  // With sound, 0.2 s stays after its end: 32,000 + 3,200 = 35,200. A silent clip is not cut to
  // nothing: 20,000 samples leave 12,000, while 11,201 stay whole. The threshold lies between
  // 0.0079 and 0.009.
  const std::vector<Case> cases = {
      {"8,000 silent", constant(8000, 0.0f), 8000},
      {"8,001 silent", constant(8001, 0.0f), 8001},
      {"11,200 silent", constant(11200, 0.0f), 11200},
      {"11,201 silent", constant(11201, 0.0f), 11201},
      {"20,000 silent", constant(20000, 0.0f), 12000},
      {"2 s loud, 4 s silent", loud_then_silent(32000, 64000), 35200},
      {"just above the threshold", constant(20000, 0.009f), 20000},
      {"just below the threshold", constant(20000, 0.0079f), 12000},
      {"not a number", nan_at_end, 20000},
      {"empty", {}, 0},
  };
  // No model is loaded here: planning works without one.
  SttEngine engine;
  for (const auto& c : cases) {
    EXPECT_EQ(trimmed_length(c.samples), c.used) << c.name;
    EXPECT_EQ(engine.plan(c.samples, "en", std::nullopt).samples_used, c.used) << c.name;
  }
}

TEST(SttEnginePlan, ContextAndTokenBudgets) {
  struct Case {
    std::size_t samples;
    int audio_ctx;
    int max_tokens;
  };
  SttEngine engine;
  // The clips are loud throughout, so nothing is trimmed. The context fits samples / 160 + 64, at
  // most 1500: 56,000 gives 350 + 64 = 414. The tokens fit 20 plus 3 per second, held between 32
  // and 224: 80,000 samples are 5 s and give 35, while 120 s would give 380 and is capped.
  for (const auto& c : {Case{0, 64, 32}, Case{56000, 414, 32}, Case{80000, 564, 35}, Case{320000, 1500, 80},
                        Case{16000 * 120, 1500, 224}}) {
    const auto plan = engine.plan(std::vector<float>(c.samples, 0.5f), "en", std::nullopt);
    EXPECT_EQ(plan.audio_ctx, c.audio_ctx) << c.samples;
    EXPECT_EQ(plan.max_tokens, c.max_tokens) << c.samples;
  }
}

TEST(SttEnginePlan, LanguageAndPrompt) {
  SttEngine english, multilingual;
  ASSERT_TRUE(english.load_model(kEnglish));
  ASSERT_TRUE(multilingual.load_model(kMultilingual));
  // A code without its own primer yields the fallback text, so any unknown code serves to fetch
  // it.
  const std::string en(primer_for("en")), fallback(primer_for("default-primer"));
  const std::vector<float> clip(16000, 0.1f);
  struct Case {
    std::string name;
    const SttEngine* engine;
    std::string language;
    std::optional<std::string> previous;
    std::optional<std::string> expected_language;
    std::optional<std::string> expected_prompt;
  };
  // An English-only model plans "en" whatever is asked. With "auto", a multilingual model gets no
  // language and no primer, just the history, cut to its last 60 words: 41 to 100 of 100. Other
  // codes pass through unchanged, and unknown ones, "EN" included, take the fallback primer. Runs
  // of white space, Unicode kinds too, become one space, and a blank history adds no separator.
  // The NUL case gives its length, 5, because a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"English-only, auto", &english, "auto", std::nullopt, "en", en},
      {"English-only, de", &english, "de", "one two", "en", en + "\n\none two"},
      {"auto, no history", &multilingual, "auto", std::nullopt, std::nullopt, std::nullopt},
      {"auto, 100 words", &multilingual, "auto", words(1, 100), std::nullopt, words(41, 100)},
      {"auto, blank history", &multilingual, "auto", " \t\n\u3000 ", std::nullopt, std::nullopt},
      {"de, blank history", &multilingual, "de", "  ", "de", std::string(primer_for("de"))},
      {"de", &multilingual, "de", "Guten  Morgen", "de", std::string(primer_for("de")) + "\n\nGuten Morgen"},
      {"xx", &multilingual, "xx", std::nullopt, "xx", fallback},
      {"EN", &multilingual, "EN", std::nullopt, "EN", fallback},
      {"en-US", &multilingual, "en-US", std::nullopt, "en-US", fallback},
      {"empty", &multilingual, "", std::nullopt, "", fallback},
      {"Unicode spaces", &multilingual, "auto", "a\u00a0b\u2003c \u3000d\u0085e", std::nullopt, "a b c d e"},
      {"NUL in the history", &multilingual, "auto", std::string("a\0b c", 5), std::nullopt, "ab c"},
  };
  for (const auto& c : cases) {
    const auto plan = c.engine->plan(clip, c.language, c.previous);
    EXPECT_EQ(plan.language, c.expected_language) << c.name;
    EXPECT_EQ(plan.initial_prompt, c.expected_prompt) << c.name;
    EXPECT_EQ(plan.english_only, c.engine == &english) << c.name;
  }
}

TEST(SttEnginePlan, PrimersByteLengths) {
  struct Case {
    std::string code;
    std::size_t bytes;
    std::string start;
  };
  // Sizes are in bytes, not characters, so any edit to a primer shows up here. "zz" and "En" both
  // get the fallback: codes are matched by case.
  const std::vector<Case> cases = {
      {"zz", 460, "I wanted to jot down"}, {"en", 528, "So I wanted"},   {"es", 531, "Quería apuntar"},
      {"fr", 513, "Je voulais"},           {"de", 515, "Ich wollte"},    {"it", 502, "Volevo annotare"},
      {"pt", 498, "Queria anotar"},        {"ru", 779, "Хотел быстро"},  {"ja", 660, "いくつかの"},
      {"ko", 596, "몇 가지"},              {"zh", 399, "我想快速"},      {"ar", 722, "أريد تدوين"},
      {"hi", 1164, "मैं कुछ"},             {"bn", 958, "আমি দ্রুত"},       {"En", 460, "I wanted to jot down"},
  };
  for (const auto& c : cases) {
    const std::string_view primer = primer_for(c.code);
    EXPECT_EQ(primer.size(), c.bytes) << c.code;
    EXPECT_TRUE(primer.starts_with(c.start)) << c.code;
  }
  EXPECT_NE(primer_for("en").find("Thursday — we"), std::string_view::npos);
}

TEST(SttEngineTranscribe, ErrorsAndDeterminism) {
  SttEngine empty;
  EXPECT_EQ(empty.transcribe(tones(16000), "en", std::nullopt), std::unexpected(std::string("Model not loaded")));

  SttEngine engine, other;
  ASSERT_TRUE(engine.load_model(kMultilingual));
  ASSERT_TRUE(other.load_model(kMultilingual));
  EXPECT_EQ(engine.transcribe({}, "en", std::nullopt),
            std::unexpected(std::string("Transcription failed: Input sample buffer was empty.")));
  // The explicit length keeps the NUL inside the string. Passed on as a C string, this would
  // silently become "e".
  EXPECT_EQ(engine.transcribe(tones(16000), std::string("e\0n", 3), std::nullopt),
            std::unexpected(std::string("Transcription failed: the language contains a NUL character")));

  // Random weights give garbage text, but the same garbage every time, and valid UTF-8.
  const auto clip = tones(40000);
  for (const std::string language : {"en", "auto", "xx"}) {
    auto first = engine.transcribe(clip, language, words(1, 80));
    ASSERT_TRUE(first) << language << ": " << first.error();
    // A repeat on the same engine shows that no state leaks from one run into the next; the second
    // engine shows that the text does not depend on the instance.
    EXPECT_EQ(engine.transcribe(clip, language, words(1, 80)), first) << language;
    EXPECT_EQ(other.transcribe(clip, language, words(1, 80)), first) << language;
    EXPECT_EQ(text::trim_white_space(*first), *first);
    EXPECT_TRUE(utf8::is_valid(*first));
  }
  engine.set_timestamps(false);
  EXPECT_TRUE(engine.transcribe(clip, "en", std::nullopt));
}

// With no address space left for a decoding state (its caches and compute buffers), a
// transcription fails with the context text; run in a child that gets a hard limit.
TEST(SttEngineTranscribeDeathTest, NoMemoryForADecodingState) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's shadow memory leaves no address-space limit to set";
#endif
  // This style runs the test program anew for the child instead of continuing from a bare fork, so
  // the child does not inherit a half-copied threaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcomes apart: 0 is the expected error, 1 another error, 2 a
  // transcript despite the limit, 3 a failed load, 4 a limit that could not be set. The model and
  // the clip are made before the limit drops to what is already mapped, so it is the transcription
  // that runs short.
  EXPECT_EXIT(
      {
        SttEngine engine;
        if (!engine.load_model(kEnglish)) std::_Exit(3);
        const auto clip = tones(16000);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = address_space_in_use();
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
        auto result = engine.transcribe(clip, "en", std::nullopt);
        std::_Exit(result ? 2 : result.error() == "Failed to create a new whisper context." ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SttText, Utf8Errors) {
  struct Case {
    std::string bytes;
    std::optional<std::string> error;
  };
  const std::string prefix = "Invalid UTF-8 detected in a string from Whisper. Index: ";
  // The index is the byte offset where the bad sequence starts and the length is how many bytes it
  // covers: in "x\xe2\x82\x28" two bytes from offset 1. A string that ends in mid-character has no
  // length. The literal "ab\xff" "cd" is split because c and d are hex digits and would join the
  // escape.
  const std::vector<Case> cases = {
      {"héllo", std::nullopt},
      {"ab\xff" "cd", prefix + "2, Length: 1."},
      {"ab\xe2\x82", prefix + "2."},
      {"\xe2\x28\xa1", prefix + "0, Length: 1."},
      {"x\xe2\x82\x28", prefix + "1, Length: 2."},
      {"\xf0\x90\x80\x28", prefix + "0, Length: 3."},
      {"\xed\xa0\x80", prefix + "0, Length: 1."},  // a surrogate
      {"\xc0\xaf", prefix + "0, Length: 1."},      // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error(c.bytes), c.error) << c.bytes;
}

}  // namespace
}  // namespace voxalune::stt
