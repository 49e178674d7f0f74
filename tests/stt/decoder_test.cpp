// Transcripts of synthetic models (tools/whisper_model_gen) on real speech, recorded with the
// unpatched whisper.cpp 1.9.1: our patch to its decoder (logits only for the flagged tokens of
// a batch) must leave every transcript exactly as it was. The cases put long prompt batches
// (a primer, 60 context words) in front of the decoding, with timestamps on and off, across
// weight types and both vocabularies.
#include <gtest/gtest.h>

#include "audio/alsa_mic.h"
#include "model_gen.h"
#include "stt/engine.h"

namespace voxalune::stt {
namespace {

struct Case {
  const char* name;
  bool multilingual;
  int ftype;  // 1 F16, 7 Q8_0 (whisper.cpp cannot run F32 files: its convolution wants F16)
  std::uint64_t seed;
  std::size_t seconds;
  const char* language;
  const char* previous;  // nullptr: no history
  bool timestamps;
  const char* transcript;
};

constexpr const char* kHistory =
    "And so my fellow Americans ask not what your country can do for you ask what you can do for your country "
    "we choose to go to the moon in this decade and do the other things not because they are easy but because "
    "they are hard because that goal will serve to organize and measure the best of our energies and skills";

const Case kCases[] = {
    {"english_primer", false, 1, 1, 5, "auto", nullptr, true, "beriorel"},
    {"english_history_worst_case", false, 1, 1, 10, "en", kHistory, false,
     "elbeumpiummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummitelo"
     "ummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummitelo"
     "ummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummitelo"
     "ummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummiteloummitelo"
     "ummiteloummiteloummitelo"},
    {"english_other_seed", false, 1, 2, 5, "en", kHistory, true, "dozuzu dozuzu dozuzu dohobeel"},
    {"english_q8_0", false, 7, 3, 10, "en", nullptr, false,
     "rimi cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute c"
     "osajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajut"
     "e cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosa"
     "jute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute cosajute c"
     "osajute cosajute cosajute cosajute honezuor honezuor honezuor honezuor"},
    {"german_primer", true, 1, 1, 5, "de", nullptr, false,
     "elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfag"
     "i elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elf"
     "agi elfagi elfagi elfagi elfagi elfagi elfagi elfagi elfagi"},
    {"detected_language_history", true, 1, 4, 10, "auto", kHistory, false,
     "teeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldo"
     "teeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldo"
     "teeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldoteeldo"
     "teeldoteeldoteeldo"},
};

// jfk.mp3 at 16 kHz mono, decoded once.
const std::vector<float>& speech() {
  static const std::vector<float> samples = [] {
    test::TempDir dir;
    return test::decode_jfk(dir / "jfk.raw", "f32le", 1, 16000) ? test::read_raw<float>(dir / "jfk.raw")
                                                                  : std::vector<float>{};
  }();
  return samples;
}

class Transcripts : public ::testing::TestWithParam<Case> {};

TEST_P(Transcripts, MatchTheUnpatchedLibrary) {
  const Case& c = GetParam();
  auto recipe = tools::whisper_preset("test", c.multilingual);
  ASSERT_TRUE(recipe);
  recipe->ftype = c.ftype;
  recipe->seed = c.seed;
  test::TempDir dir;
  const auto model = dir / (std::string("ggml-") + c.name + (c.multilingual ? ".bin" : ".en.bin"));
  ASSERT_TRUE(tools::write_whisper_model(model, *recipe));

  SttEngine engine;
  ASSERT_TRUE(engine.load_model(model));
  engine.set_timestamps(c.timestamps);
  ASSERT_GE(speech().size(), c.seconds * 16000);
  const std::vector<float> clip(speech().begin(), speech().begin() + c.seconds * 16000);
  const auto previous = c.previous ? std::optional<std::string>(c.previous) : std::nullopt;
  ASSERT_TRUE(engine.plan(clip, c.language, previous).initial_prompt);  // a prompt batch in front

  auto text = engine.transcribe(clip, c.language, previous);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, c.transcript);
}

INSTANTIATE_TEST_SUITE_P(SyntheticModels, Transcripts, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace voxalune::stt
