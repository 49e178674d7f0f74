// The GGUF model over libllama: loading, the architecture check and the forward contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "llm/model_weights.h"
#include "model_fixture.h"

namespace voxalune::llm {
namespace {

using testing::ModelFiles;
using testing::TempDir;

// Runs only for a file that was opened: unique_ptr skips the deleter when it holds null.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Takes the two steps a caller needs, reading the GGUF content and then loading weights from it,
// and passes on the first error. The file and the content both end with this function while the
// tests go on using the result, so ModelWeights must not depend on either after load().
std::expected<ModelWeights, std::string> load(const std::filesystem::path& path, ModelWeights::Variant variant) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected("cannot open");
  auto content = GgufContent::read(file.get());
  if (!content) return std::unexpected(content.error());
  ModelWeights::Options options;
  options.threads = 1;  // tests run side by side; the library's threads wait by spinning
  return ModelWeights::load(variant, *content, file.get(), options);
}

// The id of the highest logit in the first row. Of equal values the lowest id wins, since
// max_element returns the first, so the greedy choice is repeatable.
std::uint32_t argmax(const Logits& logits) {
  auto row = logits.row(0).value();
  return static_cast<std::uint32_t>(std::max_element(row.begin(), row.end()) - row.begin());
}

// Takes the numbers out of the result, so that they can be compared after later passes have run.
std::vector<float> copy(const Logits& logits) {
  auto row = logits.row(0).value();
  return {row.begin(), row.end()};
}

// Each parameter pairs the architecture name written into the file with the variant it is loaded
// as; the two must agree for load() to succeed.
class ModelWeightsTest : public ::testing::TestWithParam<std::pair<const char*, ModelWeights::Variant>> {};

// A scripted model answers its script whatever comes before the line feed, through the cache.
TEST_P(ModelWeightsTest, ScriptedModelFollowsItsScriptPassByPass) {
  TempDir dir;
  auto [arch, variant] = GetParam();
  ModelFiles files = testing::make_model(dir, "m", testing::scripted(arch, {"Hello", " there", "!"}));
  auto weights = load(files.model, variant);
  ASSERT_TRUE(weights) << weights.error();
  EXPECT_EQ(weights->variant(), variant);
  EXPECT_EQ(weights->vocab_size(), files.vocab.tokens.size());

  // The script starts to answer after the line feed, so that token has to come last.
  std::vector<std::uint32_t> prompt = {files.id("<|im_start|>"), files.id("u"), files.id("\n")};
  auto logits = weights->forward(weights->token_tensor(prompt).value(), 0);
  ASSERT_TRUE(logits) << logits.error();
  EXPECT_EQ(logits->rows(), 1u);
  EXPECT_EQ(logits->vocab_size(), files.vocab.tokens.size());
  // The prompt fills positions 0 to 2, so the first answer token goes in at 3 and each pass moves
  // one further.
  std::uint32_t position = prompt.size();
  std::vector<std::uint32_t> answer;
  // Five steps over a script of three entries show that it starts again: the fourth answer is
  // "Hello" once more.
  for (int step = 0; step < 5; ++step) {
    answer.push_back(argmax(*logits));
    // Only the newest token is passed; the earlier ones have to come from the cache. The span
    // points into answer, which does not grow until the pass is done.
    logits = weights->forward(weights->token_tensor(std::span(&answer.back(), 1)).value(), position++);
    // The next round dereferences logits, so a failed pass has to end the test here.
    ASSERT_TRUE(logits) << logits.error();
  }
  EXPECT_EQ(answer, (std::vector<std::uint32_t>{files.id("Hello"), files.id(" there"), files.id("!"),
                                                files.id("Hello"), files.id(" there")}));
}

// Position 0 drops the cache: a replay after another sequence gives the same logits, bit for bit.
TEST_P(ModelWeightsTest, PositionZeroStartsANewSequence) {
  TempDir dir;
  auto [arch, variant] = GetParam();
  fixtures::ModelRecipe recipe;
  recipe.architecture = arch;
  ModelFiles files = testing::make_model(dir, "m", recipe);
  auto weights = load(files.model, variant);
  ASSERT_TRUE(weights) << weights.error();

  // Feeds the prompt at position 0, then four greedy tokens one by one, and returns five rows of
  // logits: one for the prompt and one for each later pass.
  auto run = [&](std::vector<std::uint32_t> prompt) {
    std::vector<std::vector<float>> all;
    auto logits = weights->forward(weights->token_tensor(prompt).value(), 0);
    EXPECT_TRUE(logits) << logits.error();
    all.push_back(copy(*logits));
    for (std::uint32_t step = 0; step < 4; ++step) {
      std::uint32_t next = argmax(*logits);
      // For the prompt of five tokens the positions run 5, 6, 7, 8, with no gap after the cached
      // ones.
      logits = weights->forward(weights->token_tensor(std::span(&next, 1)).value(), prompt.size() + step);
      EXPECT_TRUE(logits) << logits.error();
      all.push_back(copy(*logits));
    }
    return all;
  };
  auto first = run({10, 20, 30, 40, 50});
  auto other = run({7, 8, 9});
  auto again = run({10, 20, 30, 40, 50});
  // Compares floats exactly and on purpose: anything left over from the sequence in between would
  // show up as a small difference.
  EXPECT_EQ(first, again);
  // Without this, a model that ignored its prompt would pass the comparison above too.
  EXPECT_NE(first[0], other[0]);
}

INSTANTIATE_TEST_SUITE_P(Variants, ModelWeightsTest,
                         ::testing::Values(std::pair{"llama", ModelWeights::Variant::Llama},
                                           std::pair{"qwen2", ModelWeights::Variant::Qwen2}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST(ModelWeights, ArchitectureOfTheFileMustMatchTheVariant) {
  TempDir dir;
  fixtures::ModelRecipe recipe;
  recipe.architecture = "qwen2";
  ModelFiles qwen = testing::make_model(dir, "qwen", recipe);
  // The same recipe is written again under another name, so the two files differ in nothing but
  // their architecture and what follows from it.
  recipe.architecture = "llama";
  ModelFiles llama = testing::make_model(dir, "llama", recipe);

  auto as_llama = load(qwen.model, ModelWeights::Variant::Llama);
  ASSERT_FALSE(as_llama);
  EXPECT_EQ(as_llama.error(), "the file's architecture is qwen2, expected llama");
  auto as_qwen = load(llama.model, ModelWeights::Variant::Qwen2);
  ASSERT_FALSE(as_qwen);
  EXPECT_EQ(as_qwen.error(), "the file's architecture is llama, expected qwen2");
}

// libllama's own error lines become the error text, and a broken file is an error, not a crash.
TEST(ModelWeights, LibraryErrorsAreReturned) {
  TempDir dir;
  ModelFiles files = testing::make_model(dir, "m", fixtures::ModelRecipe{});

  // A well-formed file without a key the architecture needs: the build must fail.
  std::string bytes;
  {
    // The block closes the stream before the same path is opened for writing.
    std::ifstream in(files.model, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto at = bytes.find("llama.block_count");
  ASSERT_NE(at, std::string::npos);
  // The key has 17 characters, so index 16 is its last letter and it becomes "llama.block_counx".
  // The length stays the same, which keeps the rest of the file readable.
  bytes[at + 16] = 'x';
  // The unnamed stream is destroyed at the end of the statement, so the bytes are on disk before
  // load() opens the file.
  std::ofstream(files.model, std::ios::binary | std::ios::trunc) << bytes;
  auto cut = load(files.model, ModelWeights::Variant::Llama);
  ASSERT_FALSE(cut);
  // This name stands in the library's own log line, so finding it shows that the line reached the
  // error text.
  EXPECT_NE(cut.error().find("llama_model_load"), std::string::npos) << cut.error();

  // Not GGUF at all.
  std::ofstream(dir.path() / "junk.gguf") << "this is not a model file";
  File junk(std::fopen((dir.path() / "junk.gguf").c_str(), "rb"));
  auto content = GgufContent::read(junk.get());
  ASSERT_FALSE(content);
  EXPECT_NE(content.error().find("magic"), std::string::npos) << content.error();
}

// libllama aborts the whole process on a repeated token: that must be a load error instead.
TEST(ModelWeights, RepeatedVocabularyTokenIsAnError) {
  TempDir dir;
  ModelFiles files = testing::make_model(dir, "m", fixtures::ModelRecipe{});
  std::string bytes;
  {
    std::ifstream in(files.model, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The tokens "!" and "\"" stand side by side, each as a 64-bit length and its byte.
  const std::string one(1, '\x01'), zeros(7, '\0');
  // The pattern is 18 bytes: a length of 1 in eight bytes and "!", then the same for the quote,
  // which lands at index 17. Replacing that one byte makes a second "!" and leaves all lengths
  // valid.
  const auto at = bytes.find(one + zeros + "!" + one + zeros + "\"");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 17] = '!';
  std::ofstream(files.model, std::ios::binary | std::ios::trunc) << bytes;

  auto weights = load(files.model, ModelWeights::Variant::Llama);
  ASSERT_FALSE(weights);
  // id() searches the vocabulary kept in memory, not the changed file, so it still finds the
  // quote's id. The error names the second of the two equal tokens.
  EXPECT_EQ(weights.error(), "token " + std::to_string(files.id("\"")) + " appears twice in the vocabulary");
}

// Loads by hand instead of through load(), because it needs a small context that a short sequence
// can overrun.
TEST(ModelWeights, TensorsAndPositionsAreChecked) {
  TempDir dir;
  ModelFiles files = testing::make_model(dir, "m", fixtures::ModelRecipe{});
  ModelWeights::Options options;
  options.threads = 1;
  options.context = 16;
  File file(std::fopen(files.model.c_str(), "rb"));
  auto content = GgufContent::read(file.get());
  ASSERT_TRUE(content) << content.error();
  auto weights = ModelWeights::load(ModelWeights::Variant::Llama, *content, file.get(), options);
  ASSERT_TRUE(weights) << weights.error();
  EXPECT_EQ(weights->context_size(), 16u);

  EXPECT_FALSE(weights->token_tensor({}));
  // Ids start at 0, so the vocabulary size itself is the first one that names no token.
  const std::uint32_t outside = weights->vocab_size();
  auto bad = weights->token_tensor(std::span(&outside, 1));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("outside the vocabulary"), std::string::npos);

  // One token more than the context of 16, each with a valid id, so that only the length can be
  // refused.
  std::vector<std::uint32_t> seventeen(17, 5);
  auto too_long = weights->forward(weights->token_tensor(seventeen).value(), 0);
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().find("exceed the context of 16"), std::string::npos) << too_long.error();

  // A pass must continue where the cached sequence ends: the library refuses a gap.
  std::vector<std::uint32_t> two = {5, 6};
  ASSERT_TRUE(weights->forward(weights->token_tensor(two).value(), 0));
  // The first pass filled positions 0 and 1, so the next has to start at 2; starting at 5 leaves 2
  // to 4 empty.
  auto gap = weights->forward(weights->token_tensor(two).value(), 5);
  ASSERT_FALSE(gap);
  EXPECT_NE(gap.error().find("inconsistent sequence positions"), std::string::npos) << gap.error();
  // The error has to be a single line, without the line ends that log output carries.
  EXPECT_EQ(gap.error().find('\n'), std::string::npos);
  // And the model still works afterwards.
  EXPECT_TRUE(weights->forward(weights->token_tensor(two).value(), 0));
  // Position 2 follows on directly from the two tokens of the pass before.
  EXPECT_TRUE(weights->forward(weights->token_tensor(two).value(), 2));
}

}  // namespace
}  // namespace voxalune::llm
