// voxalune-cli settings / history / beep-wav, run as the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sounds/beep.h"
#include "state/json.h"
#include "support/cli_run.h"

namespace {

namespace fs = std::filesystem;
using voxalune::testing::read_file;
using voxalune::state::Settings;

using voxalune::testing::CliRun;

// Runs the built program once per call, in a temporary directory of the test's own, and checks
// exit status, stdout and stderr apart. Most expected texts come from calling the library in this
// process, so program and library must agree to the byte.
class CliTest : public ::testing::Test {
 protected:
  CliRun cli(const std::string& args, const std::string& input = "") {
    return voxalune::testing::run_cli(dir_, args, input);
  }

  // Hands back the path in single quotes, ready to be joined into an argument string; a name
  // holding a single quote would break that quoting. The unnamed stream closes at the end of its
  // statement, so the content is on disk before the program starts.
  std::string file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return "'" + (dir_ / name).string() + "'";
  }

  voxalune::testing::TempDir temp_{"voxalune-cli-test"};
  // Refers into temp_, which must therefore stay declared above it: members are initialised in
  // declaration order.
  const fs::path& dir_ = temp_.path();
};

TEST_F(CliTest, SettingsParse) {
  Settings tiny;
  tiny.whisper_model = voxalune::state::WhisperModel::TinyEn;
  tiny.ai_prompt = "x";
  // "Tiny" is read as TinyEn and claude_prompt fills ai_prompt; the output uses the current names.
  CliRun ok = cli("settings parse", R"({"whisper_model":"Tiny","claude_prompt":"x"})" "\n");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, voxalune::state::settings_to_compact_json(tiny) + "\n");
  EXPECT_EQ(ok.err, "");

  // An array gives the fields by position, so an empty one gives none and leaves the defaults.
  EXPECT_EQ(cli("settings parse", "[]").out, voxalune::state::settings_to_compact_json(Settings::defaults()) + "\n");

  struct Rejected {
    const char* input;
    const char* error;
  };
  // A rejected input gives status 1, an empty stdout and one line on stderr. An old and a new name
  // for one field count as a duplicate, and [1] is blamed on hotkey because that is the first
  // position. In "{} trailing" the parser gives up at column 6, the "a" of "{} tra", where "tr"
  // can no longer become "true".
  for (const Rejected& c : {
           Rejected{R"({"sound_enabled":"true"})", "`sound_enabled`: invalid type: string \"true\", expected a boolean"},
           Rejected{R"({"ai_prompt":"","claude_prompt":""})", "duplicate field `ai_prompt`"},
           Rejected{"[1]", "`hotkey`: invalid type: integer `1`, expected a string"},
           Rejected{"7", "invalid type: integer `7`, expected struct Settings"},
           Rejected{"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
                        "expected '[', '{', or a literal"},
           Rejected{"{} trailing", "parse error at line 1, column 6: syntax error while parsing value - invalid literal; "
                                   "last read: '{} tra'; expected end of input"}}) {
    CliRun rejected = cli("settings parse", c.input);
    EXPECT_EQ(rejected.status, 1) << c.input;
    EXPECT_EQ(rejected.out, "") << c.input;
    EXPECT_EQ(rejected.err, std::string(c.error) + "\n") << c.input;
  }
}

TEST_F(CliTest, SettingsLoad) {
  Settings migrated;
  migrated.tone = "casual";
  // The file's "en" comes out as the default language, so only the tone differs from the defaults.
  CliRun run = cli("settings load " + file("s.json", R"({"language":"en","tone":"casual"})"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, voxalune::state::settings_to_pretty_json(migrated) + "\n");

  const std::string defaults = voxalune::state::settings_to_pretty_json(Settings::defaults()) + "\n";
  // Unlike parse, load answers a bad value with the defaults, and the valid tone beside it is lost
  // too.
  EXPECT_EQ(cli("settings load " + file("bad.json", R"({"whisper_model":"Huge","tone":"x"})")).out, defaults);
  CliRun missing = cli("settings load '" + (dir_ / "missing.json").string() + "'");
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out, defaults);
}

TEST_F(CliTest, HistoryLoad) {
  // The second entry is positional: text, timestamp, word count, processing time, agent flag. The
  // first leaves out the last three, which come back as null, null and false.
  CliRun run = cli("history load " + file("h.json", R"([{"text":"hi","timestamp":5},["agent",6,null,null,true]])"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "[\n  {\n    \"text\": \"hi\",\n    \"timestamp\": 5,\n    \"word_count\": null,\n"
            "    \"processing_ms\": null,\n    \"is_agent_response\": false\n  },\n  {\n    \"text\": \"agent\",\n"
            "    \"timestamp\": 6,\n    \"word_count\": null,\n    \"processing_ms\": null,\n"
            "    \"is_agent_response\": true\n  }\n]\n");
  // The second entry has no timestamp, which discards the good first one as well.
  EXPECT_EQ(cli("history load " + file("bad.json", R"([{"text":"hi","timestamp":5},{"text":"x"}])")).out, "[]\n");
  EXPECT_EQ(cli("history load '" + (dir_ / "none").string() + "'").out, "[]\n");
}

TEST_F(CliTest, BeepWav) {
  const auto as_text = [](std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); };
  CliRun start = cli("beep-wav start");
  EXPECT_EQ(start.status, 0);
  // The fixed size notices a change to the sound itself, which the comparison with the library's
  // bytes would miss.
  EXPECT_EQ(start.out.size(), 4894u);
  EXPECT_EQ(start.out, as_text(voxalune::sounds::start_wav()));
  CliRun stop = cli("beep-wav stop");
  EXPECT_EQ(stop.out.size(), 4012u);
  EXPECT_EQ(stop.out, as_text(voxalune::sounds::stop_wav()));
}

TEST_F(CliTest, BadArgumentsGiveUsageAndStatus2) {
  // Names are matched with their case, and surplus words are refused just like missing ones.
  for (const char* args : {"settings", "settings parse extra", "settings load", "settings load a b", "settings Parse",
                           "history", "history load", "history load a b", "history parse x", "beep-wav",
                           "beep-wav Start", "beep-wav beep", "beep-wav start stop"}) {
    CliRun run = cli(args);
    // For "settings" alone find() gives npos, and substr(0, npos) is the whole string.
    const std::string command = std::string(args).substr(0, std::string(args).find(' '));
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_TRUE(run.err.starts_with("voxalune-cli " + command + ": missing, unknown or malformed arguments\n"
                                    "usage: voxalune-cli " + command + " "))
        << args << ": " << run.err;
  }
}

}  // namespace
