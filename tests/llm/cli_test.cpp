// voxalune-cli tokenize and rewrite, run as a user would from a shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include "model_fixture.h"
#include "support/temp_dir.h"

namespace voxalune::llm {
namespace {

using testing::ModelFiles;
using testing::TempDir;

// Runs the built voxalune-cli binary through a shell and checks its exit status, standard output
// and standard error. The fixture gives each test a temporary directory and a model with a
// scripted answer; cli() writes the input to a file there, redirects the streams and reads the two
// outputs back into a Run. The tokenize test feeds the output of one run into the next, so
// encoding and decoding are checked against each other.
struct Run {
  int status;
  std::string out, err;
};

using voxalune::testing::read_file;

// The shell takes everything between single quotes literally except the quote itself, so a quote
// ends the string, adds an escaped quote and opens a new string: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Run cli(const TempDir& dir, const std::vector<std::string>& args, const std::string& input) {
  const auto in = dir.path() / "in", out = dir.path() / "out", err = dir.path() / "err";
  std::ofstream(in, std::ios::binary) << input;
  std::string command = shell_quote(VOXALUNE_BINARY_DIR "/src/cli/voxalune-cli");
  for (const auto& arg : args) command += " " + shell_quote(arg);
  command += " <" + shell_quote(in) + " >" + shell_quote(out) + " 2>" + shell_quote(err);
  const int status = std::system(command.c_str());
  // std::system returns a wait status, which must be decoded before it compares with an exit code.
  // A shell that did not exit normally gives -1, which no test expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

class Cli : public ::testing::Test {
 protected:
  TempDir dir;
  // Built inside dir, so dir has to be declared first. The piece after the stop marker must not
  // show up in an answer.
  ModelFiles files = testing::make_model(
      dir, "m", testing::scripted("qwen2", {"Meet", " tomorrow", ".", "<|im_end|>", " leaked"}));
};

TEST_F(Cli, TokenizeAndDecode) {
  auto encoded = cli(dir, {"tokenize", "--tokenizer", files.tokenizer}, "<|im_start|>user\nhi");
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  const std::string expected_ids = "[" + std::to_string(files.id("<|im_start|>")) + ",";
  EXPECT_TRUE(encoded.out.starts_with(expected_ids)) << encoded.out;
  EXPECT_EQ(encoded.out.find(' '), std::string::npos) << "compact JSON";
  EXPECT_TRUE(encoded.out.ends_with("]\n"));

  auto decoded = cli(dir, {"tokenize", "--tokenizer", files.tokenizer, "--decode"}, encoded.out);
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, "user\nhi\n") << "special tokens left out";

  auto bad = cli(dir, {"tokenize", "--tokenizer", files.tokenizer, "--decode"}, "[1, -2]");
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(bad.err.empty());
  // Without --tokenizer the command line itself is wrong, which gives 2; a run that fails on its
  // input gives 1.
  EXPECT_EQ(cli(dir, {"tokenize"}, "").status, 2);
}

TEST_F(Cli, Rewrite) {
  const std::vector<std::string> args = {"rewrite", "--model", files.model.string(), "--tokenizer",
                                         files.tokenizer.string(), "--arch", "qwen2", "--behavior", "smart"};
  auto done = cli(dir, args, "so um we should meet tomorrow");
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "Meet tomorrow.\n");
  EXPECT_EQ(done.err, "");

  // Five characters once trimmed are too few for the model, so the text comes back with its spaces
  // and only the line feed is added.
  auto shortcut = cli(dir, args, " short ");
  EXPECT_EQ(shortcut.out, " short \n");

  auto failed = cli(dir, {"rewrite", "--model", (dir.path() / "none.gguf").string(), "--tokenizer",
                          files.tokenizer.string(), "--arch", "qwen2", "--behavior", "smart"},
                    "so um we should meet tomorrow");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "LLM model file not found: \"" + (dir.path() / "none.gguf").string() + "\"\n");

  EXPECT_EQ(cli(dir, {"rewrite", "--model", files.model.string()}, "").status, 2);
}

}  // namespace
}  // namespace voxalune::llm
