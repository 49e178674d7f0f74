// voxalune-cli as a command-line tool: help on standard output, usage errors with status 2,
// every failure explained in a line on standard error, warnings only unless more is asked for.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_run.h"

namespace voxalune::testing {
namespace {

// Each test gets its own temporary directory, which is handed to every run of the command line.
class Driver : public ::testing::Test {
 protected:
  CliRun cli(const std::string& args, const std::string& prefix = "") { return run_cli(dir_.path(), args, "", prefix); }
  TempDir dir_{"voxalune-cli-driver"};
};

TEST_F(Driver, HelpGoesToStandardOutputWithStatus0) {
  for (const char* flag : {"--help", "-h"}) {
    const CliRun help = cli(flag);
    EXPECT_EQ(help.status, 0) << flag;
    EXPECT_EQ(help.err, "") << flag;
    EXPECT_TRUE(help.out.starts_with("usage: voxalune-cli COMMAND [ARGS]")) << help.out;
    // Each line names the values its command accepts.
    for (const char* values : {"beep-wav start|stop", "--tone neutral|formal|professional|OTHER",
                               "--mode Type|Clipboard|CopyOnly", "--arch llama|qwen2",
                               "--behavior smart|tech|casual|creative|professional|OTHER", "--language auto|CODE"})
      EXPECT_NE(help.out.find(values), std::string::npos) << values;

    // The flag also works after a command name and then prints that command's usage alone.
    const CliRun one = cli(std::string("settings ") + flag);
    EXPECT_EQ(one.status, 0) << flag;
    EXPECT_EQ(one.out, "usage: voxalune-cli settings parse < JSON | settings load PATH\n");
    EXPECT_EQ(one.err, "");
  }
}

TEST_F(Driver, EachFailureSaysWhyOnStandardError) {
  struct Case {
    const char* args;
    int status;
    const char* first_line;
  };
  // Status 2 marks a wrong command line, status 1 a well-formed command that failed. An unknown
  // command is reported even when --help follows it. A null first line accepts any text that is
  // not empty.
  for (const Case& c : {Case{"", 2, "voxalune-cli: no command given"},
                        Case{"frobnicate --help", 2, "voxalune-cli: unknown command 'frobnicate'"},
                        Case{"devices extra", 2, "voxalune-cli devices: missing, unknown or malformed arguments"},
                        Case{"deeplink-token 'voxalune://auth?state=1'", 1, "deeplink-token: the link carries no token"},
                        Case{"accel parse Ctrl+", 1, nullptr}}) {
    const CliRun run = cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    // Without a line feed, find returns npos and substr yields the whole text.
    const std::string first = run.err.substr(0, run.err.find('\n'));
    if (c.first_line) {
      EXPECT_EQ(first, c.first_line) << c.args;
    } else {
      EXPECT_FALSE(first.empty()) << c.args;
    }
    // The leading line feed in the pattern demands that the usage comes after the line with the
    // reason, not in its place.
    if (c.status == 2) {
      EXPECT_NE(run.err.find("\nusage: voxalune-cli "), std::string::npos) << run.err;
    }
  }
}

TEST_F(Driver, BeepWavRefusesToWriteAudioToATerminal) {
  // script(1) gives the program a terminal for its standard output.
  const std::string command = "script -qec \"'" + kCliProgram.string() + "' beep-wav start\" /dev/null";
  // script copies what appears on its terminal to its own standard output, which is redirected
  // into a file here. Its -e option passes on the status of the program, so the 1 below comes from
  // voxalune-cli.
  const int raw = std::system((command + " >'" + (dir_.path() / "tty").string() + "' 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string seen = read_file(dir_.path() / "tty");
  EXPECT_NE(seen.find("beep-wav: standard output is a terminal; redirect the audio to a file"), std::string::npos) << seen;
  // A WAV file begins with RIFF, so its absence shows that no audio was written before the
  // refusal.
  EXPECT_EQ(seen.find("RIFF"), std::string::npos);
}

TEST_F(Driver, LogsWarningsOnlyUnlessSpdlogLevelAsksForMore) {
  // The paths do not exist, so the command fails early and no real model is needed.
  const std::string rewrite = "rewrite --model /nonexistent/m.gguf --tokenizer /nonexistent/t.json --arch llama --behavior smart";
  const CliRun quiet = cli(rewrite);
  EXPECT_EQ(quiet.status, 1);
  // The exact match also proves that no info record was printed.
  EXPECT_EQ(quiet.err, "LLM model file not found: \"/nonexistent/m.gguf\"\n");

  // The prefix sets the variable for this one run.
  const CliRun detailed = cli(rewrite, "SPDLOG_LEVEL=info");
  EXPECT_EQ(detailed.status, 1);
  EXPECT_NE(detailed.err.find("[voxalune_lib::llm] [info] Loading LLM (arch=llama) from: \"/nonexistent/m.gguf\"\n"),
            std::string::npos)
      << detailed.err;
}

}  // namespace
}  // namespace voxalune::testing
