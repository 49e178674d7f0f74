// The rewriter on synthetic models: loading, the bypasses, the budget, the stop token, the
// cleaning of the answer and the log lines.
#include <gtest/gtest.h>


#include <fstream>
#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "llm/engine.h"
#include "model_fixture.h"
#include "support/log_capture.h"

namespace voxalune::llm {
namespace {

using testing::ModelFiles;
using testing::TempDir;
using testing::make_model;
using testing::scripted;

// 44 bytes and nine words, so its budget is the minimum of 40. LogLines expects the 44, so a
// change here has to be made there too.
constexpr const char* kText = "so um I was thinking we should meet tomorrow";

// One thread: the tests run side by side, and the library's threads wait for each other by spinning.
ModelWeights::Options one_thread() {
  ModelWeights::Options options;
  options.threads = 1;
  return options;
}

// An engine holding a model that answers with a script.
struct Loaded {
  // Declared first, so the directory outlives the engine that loaded its files from it.
  TempDir dir;
  ModelFiles files;
  LlmEngine engine{one_thread()};

  // With no arch given, the recipe's own is used, so file and request agree. EXPECT is used
  // because the fatal ASSERT macros cannot return from a constructor.
  explicit Loaded(const fixtures::ModelSpec& recipe, std::string arch = "") {
    files = make_model(dir, "model", recipe);
    if (arch.empty()) arch = recipe.architecture;
    auto loaded = engine.load_model(files.model, files.tokenizer, arch);
    EXPECT_TRUE(loaded) << loaded.error();
  }
  std::string rewrite(std::string_view text, std::string_view behavior = "smart") {
    auto result = engine.enhance_text(text, behavior);
    EXPECT_TRUE(result) << result.error();
    return result.value_or("<error>");
  }
};

std::string words(std::size_t count, std::string_view separator = " ") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += separator;
    text += "go";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// The fixed pieces.

TEST(RewritePieces, PromptsByBehaviour) {
  struct Case {
    const char* behavior;
    std::size_t bytes;
    const char* starts;
  };
  // The names are matched exactly: a capital letter or a trailing space selects the 87-byte
  // default prompt, as do the empty and the unknown name. The byte count reveals a change of
  // length anywhere in a prompt, not just a change at its start.
  for (const Case& c : {Case{"smart", 306, "Fix the grammar of this voice transcript."},
                        Case{"tech", 367, "Fix the grammar of this software engineering voice note."},
                        Case{"casual", 237, "Lightly clean this voice transcript."},
                        Case{"creative", 318, "Polish this voice transcript"},
                        Case{"professional", 333, "Rewrite this voice transcript in formal business English."},
                        Case{"", 87, "Fix grammar and remove filler words in this transcript."},
                        Case{"Smart", 87, "Fix grammar and remove filler words"},
                        Case{"formal", 87, "Fix grammar and remove filler words"},
                        Case{"smart ", 87, "Fix grammar and remove filler words"}}) {
    std::string_view prompt = system_prompt(c.behavior);
    EXPECT_EQ(prompt.size(), c.bytes) << c.behavior;
    EXPECT_TRUE(prompt.starts_with(c.starts)) << c.behavior;
    EXPECT_TRUE(prompt.ends_with("text.") || prompt.ends_with("labels.")) << c.behavior;
  }
  EXPECT_NE(system_prompt("smart").find("ideas \xE2\x80\x94 do not"), std::string_view::npos);
  EXPECT_NE(system_prompt("professional").find("gonna\xE2\x86\x92going to, wanna\xE2\x86\x92want to, kinda\xE2\x86\x92kind of"),
            std::string_view::npos);
  EXPECT_EQ(system_prompt("Smart"), system_prompt("unknown"));
}

TEST(RewritePieces, ChatPromptKeepsTheInputAsReceived) {
  // Spaces and line feeds of the input stay in the user turn. The text ends right after the
  // assistant header, so what the model adds next is the answer.
  EXPECT_EQ(chat_prompt("SYS", "  hi there \n"),
            "<|im_start|>system\nSYS<|im_end|>\n<|im_start|>user\n  hi there \n<|im_end|>\n"
            "<|im_start|>assistant\n");
}

TEST(RewritePieces, BudgetCountsUnicodeWords) {
  struct Case {
    std::string text;
    std::size_t budget;
  };
  // Two tokens per word, kept between 40 and 300: 20 words give 40, 21 give 42, 149 give 298, and
  // 400 are held at 300. Unicode spaces separate words too; if they did not, the 25 words joined
  // by em spaces would count as one and give 40 instead of 50. A run of separators counts as one
  // break.
  for (const Case& c : {Case{"word", 40}, Case{words(20), 40}, Case{words(21), 42}, Case{words(149), 298},
                        Case{words(150), 300}, Case{words(400), 300}, Case{"", 40},
                        Case{words(25, "\xE2\x80\x83"), 50},     // em space
                        Case{words(25, "\xC2\xA0"), 50},         // no-break space
                        Case{words(25, "\xE3\x80\x80\n"), 50},   // ideographic space and a line feed
                        Case{"  " + words(30, " \t ") + "  ", 60}}) {
    EXPECT_EQ(token_budget(c.text), c.budget) << c.text;
  }
}

TEST(RewritePieces, GreedyChoiceByTotalOrderHighestIdOnTies) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> logits;
    std::uint32_t id;
  };
  // This is the IEEE total order, in which -0 lies below 0, NaN above infinity and -NaN below
  // -infinity. So 0 and -0 are no tie, and the 0 wins from either place. Real ties go to the last
  // position, as in 3, 1, 3, 2, where index 2 wins over index 0.
  for (const Case& c : {Case{{0.5f, 2.0f, 1.0f}, 1}, Case{{3.0f, 1.0f, 3.0f, 2.0f}, 2},
                        Case{{-1.0f, -1.0f}, 1}, Case{{0.0f, -0.0f}, 0}, Case{{-0.0f, 0.0f}, 1},
                        Case{{inf, 1.0f}, 0}, Case{{1.0f, nan, inf}, 1}, Case{{-nan, -inf}, 1},
                        Case{{7.0f}, 0}}) {
    auto id = greedy_choice(c.logits);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, c.id) << ::testing::PrintToString(c.logits);
  }
  // No logits means no choice, not id 0.
  EXPECT_FALSE(greedy_choice({}));
}

TEST(RewritePieces, CleaningCutsAtTheMarkers) {
  struct Case {
    const char* decoded;
    const char* cleaned;
  };
  // The text is cut at whichever marker comes first, then trimmed at both ends, Unicode spaces
  // included. In the fourth case the cut leaves "x " and the trimming "x".
  for (const Case& c : {Case{"Hello there.<|im_end|> more words", "Hello there."},
                        Case{"first</s>second", "first"}, Case{"a <|im_end|> b </s> c", "a"},
                        Case{"x </s> y <|im_end|> z", "x"}, Case{" \n\t Result text \n\n", "Result text"},
                        Case{"\xE3\x80\x80wide\xC2\xA0", "wide"}, Case{"<|im_end|>after", ""},
                        Case{"", ""}}) {
    EXPECT_EQ(clean_output(c.decoded), c.cleaned) << c.decoded;
  }
}

// ---------------------------------------------------------------------------------------------
// Rewrites.

TEST(Rewrite, NeedsAModel) {
  LlmEngine engine(one_thread());
  // This input is short enough to be returned untouched, so the error shows that the check for a
  // model comes first.
  auto result = engine.enhance_text("  hello  ", "smart");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "LLM not loaded");
}

TEST(Rewrite, ShortInputsSkipTheModel) {
  Loaded loaded(scripted("llama", {"Rewritten", " text", "<|im_end|>"}));
  // Fewer than eight characters after trimming go back as they came, outer spaces included:
  // "1234567" has seven. The wide spaces around hello add six bytes, which would lift it past the
  // limit if they were not trimmed.
  for (const char* text : {"  hello  ", "1234567", "\xE3\x80\x80hello\xE3\x80\x80", " \n ", ""}) {
    EXPECT_EQ(loaded.rewrite(text), text);
  }
  // Eight is enough to reach the model, and the outer spaces do not count towards it.
  EXPECT_EQ(loaded.rewrite("12345678"), "Rewritten text");
  EXPECT_EQ(loaded.rewrite("  12345678  "), "Rewritten text");
}

TEST(Rewrite, BudgetBoundsTheAnswer) {
  // A model that never stops: the answer is exactly budget tokens of one byte each.
  Loaded loaded(scripted("llama", {"x", "y"}));
  struct Case {
    std::string text;
    std::size_t bytes;
  };
  for (const Case& c : {Case{"Supercalifragilistic", 40}, Case{words(21), 42}, Case{words(400), 300},
                        Case{words(30, "\xE2\x80\x83"), 60}}) {
    std::string answer = loaded.rewrite(c.text);
    EXPECT_EQ(answer.size(), c.bytes);
    EXPECT_TRUE(answer.starts_with("xyxy"));
  }
}

TEST(Rewrite, UnknownBehavioursUseTheDefaultPrompt) {
  // A model with random weights answers from the whole prompt.
  fixtures::ModelSpec recipe;
  recipe.seed = 7;
  Loaded loaded(recipe);
  const std::string by_default = loaded.rewrite(kText, "some other");
  // Rules out that the input came back unchanged, in which case the comparisons below would prove
  // nothing.
  EXPECT_NE(by_default, kText);
  EXPECT_NE(by_default, loaded.rewrite(kText, "smart")) << "the prompt shapes the answer";
  for (const char* behavior : {"Smart", "formal", ""}) EXPECT_EQ(loaded.rewrite(kText, behavior), by_default);
}

struct AnswerCase {
  std::vector<std::string> script;
  std::string expected;  // empty: the input comes back
};

class Answers : public ::testing::TestWithParam<const char*> {};

TEST_P(Answers, StopTokenAndCleaning) {
  // An answer of at most one byte after cleaning is dropped and the input comes back, as for "."
  // and for "x" between blanks. Where a marker arrives spelled out in ordinary tokens, the stop
  // token is not seen and generation goes on; the cleaning then cuts the text at the marker.
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {{"<|im_end|>", " leaked"}, ""},                       // stop on the first token
           {{"Yes", "<|im_end|>", " leaked"}, "Yes"},
           {{".", "<|im_end|>", " leaked"}, ""},                  // one byte
           {{"\t", "x", " ", "<|im_end|>", "z"}, ""},             // one byte once trimmed
           {{"Hello", " there", ".", "<|", "im", "_end", "|>", " more", " words", "<|im_end|>"}, "Hello there."},
           {{" first", "</", "s", ">", " second", "<|im_end|>"}, "first"},
           {{"\n\n", "  ", "Result", " text", " \n", "<|im_end|>"}, "Result text"},
           {{"Done", "<|endoftext|>", " more", "<|im_end|>"}, "Done more"},  // special tokens left out
       }) {
    Loaded loaded(scripted(GetParam(), c.script));
    EXPECT_EQ(loaded.rewrite(kText), c.expected.empty() ? kText : c.expected)
        << ::testing::PrintToString(c.script);
  }
}

INSTANTIATE_TEST_SUITE_P(Architectures, Answers, ::testing::Values("llama", "qwen2"),
                         [](const auto& info) { return std::string(info.param); });

TEST(Rewrite, StopTokenIsTheFirstKnownMarkerElseIdTwo) {
  struct Case {
    std::vector<std::string> markers;
    std::vector<std::string> script;
    std::string expected;
  };
  // The choice follows a fixed preference and not the order of the vocabulary: im_end wins over
  // the endoftext listed ahead of it. A marker that is not the stop token does not end the answer
  // and is left out of the text, so the first row gives A1B2.
  for (const Case& c : std::vector<Case>{
           {{"<|endoftext|>", "<|im_start|>", "<|im_end|>"}, {"A1", "<|endoftext|>", "B2", "<|im_end|>", "C3"}, "A1B2"},
           {{"<|endoftext|>", "</s>"}, {"A1", "<|endoftext|>", "B2", "</s>", "C3"}, "A1B2"},
           {{"<|endoftext|>"}, {"A1", "B2", "<|endoftext|>", "C3"}, "A1B2"},
           {{}, {"A1", "#", "B2"}, "A1"},  // "#" is id 2 when there are no markers
       }) {
    fixtures::ModelSpec recipe = scripted("llama", c.script);
    recipe.markers = c.markers;
    Loaded loaded(recipe);
    // The last row rests on "#" having id 2, so that is checked before the rewrite.
    if (c.markers.empty()) {
      ASSERT_EQ(loaded.files.id("#"), 2u);
    }
    EXPECT_EQ(loaded.rewrite(kText), c.expected) << ::testing::PrintToString(c.markers);
  }
}

TEST(Rewrite, SameAnswerTwice) {
  for (const char* arch : {"llama", "qwen2"}) {
    fixtures::ModelSpec recipe;
    recipe.architecture = arch;
    recipe.seed = 3;
    Loaded loaded(recipe);
    auto first = loaded.engine.enhance_text(kText, "smart");
    ASSERT_TRUE(first) << first.error();
    // A different rewrite in between: anything the engine carried over from it could show in the
    // second answer.
    ASSERT_TRUE(loaded.engine.enhance_text("a different text to rewrite, longer than the first one", "tech"));
    auto second = loaded.engine.enhance_text(kText, "smart");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*first, *second) << arch;
  }
}

TEST(Rewrite, FailedStepsAreReported) {
  TempDir dir;
  ModelFiles files = make_model(dir, "m", scripted("qwen2", {"x", "y"}));
  // Counts the tokens of the same prompt the engine builds, so the context sizes below can be set
  // to fail at a chosen step.
  const std::size_t prompt_tokens =
      Tokenizer::from_file(files.tokenizer.string())->encode(chat_prompt(system_prompt("smart"), kText))->size();
  auto engine_with_context = [&](std::uint32_t context) {
    ModelWeights::Options options = one_thread();
    options.context = context;
    LlmEngine engine(options);
    EXPECT_TRUE(engine.load_model(files.model, files.tokenizer, "qwen2"));
    return engine;
  };

  LlmEngine roomy = engine_with_context(4096);
  // A lone E9 byte is not valid UTF-8. The text is past the short-input limit, so it reaches the
  // tokenizer.
  auto not_utf8 = roomy.enhance_text("caf\xE9 au lait, please", "smart");
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(not_utf8.error().starts_with("Tokenization failed: ")) << not_utf8.error();

  // One token too few for the prompt, so the very first pass fails.
  auto prefill = engine_with_context(prompt_tokens - 1).enhance_text(kText, "smart");
  ASSERT_FALSE(prefill);
  EXPECT_TRUE(prefill.error().starts_with("Prefill failed: ")) << prefill.error();

  // Room for the prompt and ten more tokens; the budget is 40.
  auto generate = engine_with_context(prompt_tokens + 10).enhance_text(kText, "smart");
  ASSERT_FALSE(generate);
  EXPECT_TRUE(generate.error().starts_with("Generate forward failed: ")) << generate.error();

  // A tokenizer whose ids run past the model's vocabulary (its markers sit at the end).
  fixtures::ModelSpec bigger = scripted("qwen2", {"x", "y"});
  bigger.vocab_size = 2000;
  ModelFiles other = make_model(dir, "bigger", bigger);
  LlmEngine mismatched(one_thread());
  // Loading does not compare the tokenizer with the model's vocabulary, so a mismatch comes out at
  // the rewrite.
  ASSERT_TRUE(mismatched.load_model(files.model, other.tokenizer, "qwen2"));
  auto input = mismatched.enhance_text(kText, "smart");
  ASSERT_FALSE(input);
  // The chat prompt begins with this marker, so it is the first id found too large.
  EXPECT_EQ(input.error(), "Input tensor failed: token id " + std::to_string(other.id("<|im_start|>")) +
                               " outside the vocabulary of " +
                               std::to_string(files.vocab.tokens.size()) + " tokens");
}

// ---------------------------------------------------------------------------------------------
// Loading.

class LoadErrors : public ::testing::Test {
 protected:
  // Members are built in order, and the ones below write into this directory or name paths in it,
  // so it stays first.
  TempDir dir;
  ModelFiles llama = make_model(dir, "llama", scripted("llama", {"From", " llama", "<|im_end|>"}));
  ModelFiles qwen2 = make_model(dir, "qwen2", scripted("qwen2", {"From", " qwen", "<|im_end|>"}));
  std::filesystem::path missing = dir.path() / "missing.gguf";
  std::filesystem::path broken_tokenizer = dir.path() / "broken.json";
  std::filesystem::path junk = dir.path() / "junk.gguf";
  std::filesystem::path truncated = dir.path() / "truncated.gguf";
  // The malformed files are among the GGUF reader's fuzzing seeds.
  std::filesystem::path malformed = std::filesystem::path(VOXALUNE_SOURCE_DIR) / "tests/fuzz/corpus/gguf";

  void SetUp() override {
    std::ofstream(broken_tokenizer) << "{\"model\": {\"type\": \"BPE\", \"vocab\": ";
    std::ofstream(junk) << "GGUF? not really";
    // A good file cut to half its size: the start is valid GGUF, but what follows is incomplete.
    std::filesystem::copy_file(llama.model, truncated);
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
  }
};

TEST_F(LoadErrors, InTheirOrder) {
  const std::string quoted_missing = "\"" + missing.string() + "\"";
  struct Case {
    std::filesystem::path model, tokenizer;
    std::string arch, error;  // error: exact, or a prefix when it ends in ": "
  };
  // Rows with two faults show which check comes first: the model file's existence, then the
  // tokenizer's, then parsing the tokenizer, then reading the GGUF, then the architecture. The
  // name "Qwen2" with a capital is not qwen2, so it asks for the llama variant and the qwen2 file
  // is refused.
  for (const Case& c : std::vector<Case>{
           {missing, dir.path() / "missing.json", "llama", "LLM model file not found: " + quoted_missing},
           {llama.model, dir.path() / "missing.json", "llama",
            "Tokenizer not found: \"" + (dir.path() / "missing.json").string() + "\""},
           {junk, broken_tokenizer, "llama", "Tokenizer load failed: "},  // before the model is opened
           {junk, llama.tokenizer, "llama", "GGUF read failed: "},
           {truncated, llama.tokenizer, "llama", "GGUF read failed: "},
           // Files that ggml's own reader would abort the process on.
           {malformed / "gguf-empty-key.gguf", llama.tokenizer, "llama",
            "GGUF read failed: the key of metadata entry 0 is empty"},
           {malformed / "gguf-empty-key-string.gguf", llama.tokenizer, "llama",
            "GGUF read failed: the key of metadata entry 0 is empty"},
           {malformed / "gguf-zero-dim.gguf", llama.tokenizer, "llama",
            "GGUF read failed: tensor 't' has a dimension of 0"},
           {qwen2.model, qwen2.tokenizer, "llama", "LLaMA load failed: the file's architecture is qwen2, expected llama"},
           {qwen2.model, qwen2.tokenizer, "Qwen2", "LLaMA load failed: the file's architecture is qwen2, expected llama"},
           {llama.model, llama.tokenizer, "qwen2", "Qwen2 load failed: the file's architecture is llama, expected qwen2"},
       }) {
    LlmEngine engine(one_thread());
    auto result = engine.load_model(c.model, c.tokenizer, c.arch);
    ASSERT_FALSE(result) << c.error;
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
      EXPECT_GT(result.error().size(), c.error.size()) << "the cause's message follows";
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    // The tokenizer has loaded by the time the GGUF read fails, yet it is not kept: after a failed
    // first load the engine holds neither part.
    EXPECT_FALSE(engine.has_model());
    EXPECT_FALSE(engine.has_tokenizer());
  }
}

TEST_F(LoadErrors, ModelThatCannotBeOpened) {
  // A socket exists but cannot be opened for reading.
  const auto socket_path = dir.path() / "model.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  // bind creates the socket file, which passes the existence check and fails when opened.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  LlmEngine engine(one_thread());
  auto result = engine.load_model(socket_path, llama.tokenizer, "llama");
  ::close(fd);
  ASSERT_FALSE(result);
  // ENXIO is what Linux reports for opening a socket by its path.
  EXPECT_EQ(result.error(), std::string("Cannot open model file: ") + std::strerror(ENXIO));
}

TEST_F(LoadErrors, ArchitectureNamesOtherThanQwen2BuildTheLlamaVariant) {
  for (const char* arch : {"llama", "", "Qwen2", "mistral"}) {
    LlmEngine engine(one_thread());
    auto result = engine.load_model(llama.model, llama.tokenizer, arch);
    EXPECT_TRUE(result) << arch << ": " << result.error();
  }
}

TEST_F(LoadErrors, AFailedLoadKeepsThePreviousModel) {
  LlmEngine engine(one_thread());
  ASSERT_TRUE(engine.load_model(llama.model, llama.tokenizer, "llama"));
  ASSERT_EQ(engine.enhance_text(kText, "smart").value_or(""), "From llama");

  // The four loads fail at different steps: missing model, broken tokenizer, wrong architecture,
  // unreadable GGUF. The old model and tokenizer are replaced once a load has succeeded as a
  // whole, so the answer stays the same.
  EXPECT_FALSE(engine.load_model(missing, qwen2.tokenizer, "qwen2"));
  EXPECT_FALSE(engine.load_model(qwen2.model, broken_tokenizer, "qwen2"));
  EXPECT_FALSE(engine.load_model(qwen2.model, qwen2.tokenizer, "llama"));
  EXPECT_FALSE(engine.load_model(truncated, qwen2.tokenizer, "llama"));
  EXPECT_EQ(engine.enhance_text(kText, "smart").value_or(""), "From llama");

  ASSERT_TRUE(engine.load_model(qwen2.model, qwen2.tokenizer, "qwen2"));
  EXPECT_EQ(engine.enhance_text(kText, "smart").value_or(""), "From qwen");

  engine.unload();
  EXPECT_FALSE(engine.has_model());
  EXPECT_FALSE(engine.has_tokenizer());
  EXPECT_EQ(engine.enhance_text(kText, "smart").error(), "LLM not loaded");
}

TEST_F(LoadErrors, LogLines) {
  std::string lines;
  {
    voxalune::testing::LogCapture log("voxalune_lib::llm", "%l %n %v");
    LlmEngine engine(one_thread());
    ASSERT_TRUE(engine.load_model(llama.model, llama.tokenizer, "llama"));
    ASSERT_EQ(engine.enhance_text(kText, "casual").value_or(""), "From llama");
    EXPECT_FALSE(engine.load_model(missing, llama.tokenizer, "qwen2"));
    lines = log.text();
  }

  // The sizes are 44 for kText and 10 for "From llama". The failed load leaves its opening line in
  // the log and nothing more; the cause goes back in the result.
  EXPECT_EQ(lines,
            "info voxalune_lib::llm Loading LLM (arch=llama) from: \"" + llama.model.string() + "\"\n"
            "info voxalune_lib::llm LLM loaded successfully\n"
            "info voxalune_lib::llm [LLM] 44 \xE2\x86\x92 10 chars (casual)\n"
            "info voxalune_lib::llm Loading LLM (arch=qwen2) from: \"" + missing.string() + "\"\n");
}

}  // namespace
}  // namespace voxalune::llm
