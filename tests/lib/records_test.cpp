// The settings and history files (paths, reading, whole-file replacement) and the debug log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


#include "lib/debug_log.h"
#include "util/unix_time.h"
#include "lib/persistence.h"
#include "state/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/log_capture.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;
using state::Settings;
using state::TranscriptEntry;
using voxalune::testing::read_file;
using voxalune::testing::ScopedEnv;

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line reads it. Parent directories are not created here: a test must make them first, or
// nothing is written.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sorted because directory_iterator gives no fixed order. Dotfiles are listed too, so comparing
// the result with an exact list also shows up a leftover temporary file.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// An environment variable set for one test and restored after it.
class TempDirTest : public ::testing::Test {
 protected:
  voxalune::testing::TempDir temp_{"voxalune-records-test"};
  // Refers into temp_, so it has to be declared after it: members are initialised in declaration
  // order.
  const fs::path& dir_ = temp_.path();
};

// ---- Paths ---------------------------------------------------------------------------------

TEST(DataPaths, FromXdgDataHomeWhenAbsoluteElseHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expected;
  };
  // XDG_DATA_HOME counts only as an absolute path: relative/data and the empty string both fall
  // back to /h/.local/share, just as an unset variable falls back to HOME.
  const Case cases[] = {
      {"/x/data", "/h", "/x/data/com.voxalune.app"},
      {"/x/data", std::nullopt, "/x/data/com.voxalune.app"},
      {"relative/data", "/h", "/h/.local/share/com.voxalune.app"},
      {"", "/h", "/h/.local/share/com.voxalune.app"},
      {std::nullopt, "/home/ann", "/home/ann/.local/share/com.voxalune.app"},
  };
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
  for (const Case& c : cases) {
    xdg.set(c.xdg);
    home.set(c.home);
    EXPECT_EQ(app_data_dir(), fs::path(c.expected));
    EXPECT_EQ(settings_path(), fs::path(c.expected) / "settings.json");
    EXPECT_EQ(history_path(), fs::path(c.expected) / "history.json");
    EXPECT_EQ(model_dir(), fs::path(c.expected) / "models");
  }
}

// ---- Reading ---------------------------------------------------------------------------------

class FilesTest : public TempDirTest {
 protected:
  fs::path app_dir() const { return dir_ / "data" / "com.voxalune.app"; }
  // dir_ belongs to the base class and so exists before this is set up. With it the path functions
  // resolve to the same place as app_dir(), which does not exist until a test or a write makes it.
  ScopedEnv xdg_{"XDG_DATA_HOME", (dir_ / "data").string()};
};

TEST_F(FilesTest, LoadSettingsWithTheLanguageMigration) {
  struct Case {
    std::string text;
    std::function<void(Settings&)> change;  // applied to the defaults
  };
  // The language en turns into auto unless the raw text contains a quoted prompt key. A value that
  // is exactly "ai_prompt" therefore keeps en, while "ai_prompt " with its trailing space does not
  // match and gives auto. The array row fills the fields by position and is migrated as well: F1
  // is the hotkey, and the fourth element, en, becomes auto.
  const Case cases[] = {
      {R"({"language":"en"})", [](Settings& s) { s.language = "auto"; }},
      {R"({"language":"en","ai_prompt":""})", [](Settings& s) { s.language = "en"; }},
      {R"({"language":"en","claude_prompt":"c"})", [](Settings& s) { s.language = "en", s.ai_prompt = "c"; }},
      {R"({"language":"en","note":"ai_prompt"})", [](Settings& s) { s.language = "en"; }},  // raw text test
      {R"({"language":"en","note":"ai_prompt "})", [](Settings& s) { s.language = "auto"; }},
      {R"({"language":"EN"})", [](Settings& s) { s.language = "EN"; }},
      {R"({"language":"en-US"})", [](Settings& s) { s.language = "en-US"; }},
      {R"(["F1","Type","BaseEn","en"])", [](Settings& s) { s.hotkey = "F1", s.language = "auto"; }},
      // One bad value discards the whole file.
      {R"({"language":"de","tone":"x","whisper_model":"Huge"})", [](Settings&) {}},
      {R"({"tone":"x"} {})", [](Settings&) {}},
      {"{\"tone\":\"caf\xe9\"}", [](Settings&) {}},  // Latin-1, not UTF-8
      {"", [](Settings&) {}},
      {"  {\"tone\":\"x\"}\n\n", [](Settings& s) { s.tone = "x"; }},
  };
  fs::create_directories(app_dir());
  for (const Case& c : cases) {
    write_file(settings_path(), c.text);
    Settings expected;
    c.change(expected);
    EXPECT_EQ(load_settings(), expected) << c.text;
    EXPECT_EQ(load_settings(settings_path()), expected) << c.text;
    EXPECT_EQ(read_file(settings_path()), c.text) << "reading never rewrites the file";
  }
}

TEST_F(FilesTest, NoSettingsFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_settings(), Settings::defaults());
  EXPECT_TRUE(load_history().empty());
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(FilesTest, LoadHistoryWholeOrNothing) {
  std::vector<TranscriptEntry> many;
  // Timestamps run from 1000 down to 851 and the flag alternates, so entries that were dropped,
  // reordered or mixed up make the comparison fail.
  for (std::uint64_t i = 0; i < 150; ++i) many.push_back({"entry " + std::to_string(i), 1000 - i, 2u, i, i % 2 == 0});
  fs::create_directories(app_dir());
  write_file(history_path(), state::history_to_pretty_json(many));
  EXPECT_EQ(load_history(), many) << "no limit on reading";

  // In the first text the valid entry is lost along with the one that lacks a timestamp. The third
  // is a lone object where an array is expected.
  const std::string broken[] = {
      R"([{"text":"a","timestamp":1},{"text":"no timestamp"}])",
      "[{\"text\":\"\xff\",\"timestamp\":1}]",
      R"({"text":"a","timestamp":1})",
      "",
  };
  for (const auto& text : broken) {
    write_file(history_path(), text);
    EXPECT_TRUE(load_history().empty()) << text;
    EXPECT_TRUE(load_history(history_path()).empty()) << text;
  }
}

// ---- Writing ---------------------------------------------------------------------------------

TEST_F(FilesTest, PersistCreatesTheDirectoryAndWritesThePrettyForm) {
  Settings s;
  s.hotkey = "Ctrl+Alt+D";
  s.agent_hotkey = "F8";
  persist_settings(s);
  const std::string text = read_file(settings_path());
  EXPECT_EQ(text, state::settings_to_pretty_json(s));
  // rfind with position 0 can match only at the very start, so this pins the two-space indent and
  // hotkey as the first key.
  EXPECT_EQ(text.rfind("{\n  \"hotkey\": \"Ctrl+Alt+D\",\n", 0), 0u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(load_settings(), s);

  persist_history({});
  EXPECT_EQ(read_file(history_path()), "[]");
  const std::vector<TranscriptEntry> history = {{"dictated\n\"text\" é", 7, 2u, 120u, false}};
  persist_history(history);
  EXPECT_EQ(load_history(), history);

  EXPECT_EQ(names_in(app_dir()), (std::vector<std::string>{"history.json", "settings.json"}));
  // The settings and the dictated text are the user's own, whatever the umask allows.
  for (const fs::path& file : {settings_path(), history_path()}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so the mode
    // has to be exactly 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
  }
}

TEST_F(FilesTest, ReplacingTightensTheFilesPermissionsAndKeepsLinks) {
  fs::create_directories(app_dir());
  write_file(settings_path(), "{}");
  fs::permissions(settings_path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
  persist_settings(Settings::defaults());
  // The file started as 0644, so this fails if the replacement takes over the old mode.
  EXPECT_EQ(fs::status(settings_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(settings_path()), state::settings_to_pretty_json(Settings::defaults()));

  // A history file that is a link to a file elsewhere is written there, and stays a link.
  fs::create_directories(dir_ / "elsewhere");
  write_file(dir_ / "elsewhere" / "h.json", "[]");
  fs::create_symlink(dir_ / "elsewhere" / "h.json", history_path());
  const std::vector<TranscriptEntry> history = {{"x", 1, std::nullopt, std::nullopt, true}};
  persist_history(history);
  // Renaming a new file over history_path() would replace the link itself and leave h.json at [];
  // this check and the next together rule that out.
  EXPECT_TRUE(fs::is_symlink(history_path()));
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "h.json"), state::history_to_pretty_json(history));
}

TEST_F(FilesTest, WriteErrorsAreIgnored) {
  // The data directory's place is taken by a file: nothing can be created or written.
  fs::create_directories(dir_ / "data");
  write_file(app_dir(), "not a directory");
  // Opening a path below a regular file fails even for root, which a test built on permission bits
  // could not rely on. Both calls have to return without throwing.
  persist_settings(Settings::defaults());
  persist_history({});
  EXPECT_EQ(read_file(app_dir()), "not a directory");
}

TEST_F(FilesTest, AWriteCutOffLeavesThePreviousFileIntact) {
  std::vector<TranscriptEntry> old_history = {{"kept", 1, 1u, 5u, false}};
  persist_history(old_history);
  const std::string old_text = read_file(history_path());

  std::vector<TranscriptEntry> big;
  for (int i = 0; i < 200; ++i) big.push_back({std::string(100, 'x'), 2, 1u, 1u, false});
  // In a child whose file-size limit cuts the write short (as a full disk would).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit: returning from the test body would run the fixture's
  // destructors there, while the parent still has to check the directory.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the child alone, and the texts in big come to 20,000 bytes. With SIGXFSZ
    // ignored, a write past 4096 fails with EFBIG instead of killing the process, so
    // persist_history gets to deal with the error.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    persist_history(big);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(read_file(history_path()), old_text);
  EXPECT_EQ(load_history(), old_history);
  EXPECT_EQ(names_in(app_dir()), std::vector<std::string>{"history.json"}) << "no temporary file left behind";

  persist_history(big);  // without the limit the same write goes through
  EXPECT_EQ(load_history(), big);
}

TEST_F(FilesTest, ConcurrentWritersNeverLeaveAMixedFile) {
  constexpr int kWriters = 6;
  constexpr int kRounds = 15;
  // Each writer has its own letter, and a history of 300 entries with over 150 characters each
  // runs past 45,000 bytes. A file holding text from two writers would equal none of these.
  std::vector<std::vector<TranscriptEntry>> histories(kWriters);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < 300; ++i)
      histories[w].push_back({"writer " + std::to_string(w) + std::string(150, char('a' + w)),
                              static_cast<std::uint64_t>(i), 1u, 1u, false});
  // Written before the threads start: a missing file loads as an empty history, which is not in
  // histories and would count as a broken read.
  persist_history(histories[0]);

  std::atomic<int> running = kWriters;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) persist_history(histories[w]);
      --running;
    });
  }
  // Every read while the writers run sees one whole history.
  int reads = 0;
  bool all_whole = true;
  while (running > 0 || reads < 20) {
    auto seen = load_history();
    ++reads;
    all_whole = all_whole && std::find(histories.begin(), histories.end(), seen) != histories.end();
  }
  for (auto& t : writers) t.join();
  EXPECT_TRUE(all_whole);
  // Which writer comes last is left to chance, so any one of the whole histories will do.
  EXPECT_NE(std::find(histories.begin(), histories.end(), load_history()), histories.end());
  EXPECT_EQ(names_in(app_dir()), std::vector<std::string>{"history.json"});
}

// ---- Debug log -------------------------------------------------------------------------------

class DebugLogTest : public TempDirTest {
 protected:
  fs::path log_path() const { return dir_ / "debug.log"; }
  void dlog(std::string_view message) { detail::dlog_to(log_path().c_str(), message); }
};

TEST_F(DebugLogTest, LinesCarryTheTimeAndTheMessageUnchanged) {
  // The log's own clock: time() reads a coarser one, which can still be in the second before.
  const auto before = static_cast<long long>(unix_seconds());
  dlog("hotkey pressed");
  dlog("two\nlines");
  dlog("");
  const auto after = static_cast<long long>(unix_seconds());

  const std::string text = read_file(log_path());
  std::smatch m;
  // regex_match has to consume the whole text, so a stray line would fail it. The line break
  // inside the second message stays as it is, and the empty message leaves just the time and one
  // space. m points into text, which must therefore outlive it.
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\[(\d+)\] hotkey pressed\n\[(\d+)\] two\nlines\n\[(\d+)\] \n)")))
      << text;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_GE(std::stoll(m[i]), before);
    EXPECT_LE(std::stoll(m[i]), after);
  }
}

TEST_F(DebugLogTest, NewFileIsReadableByItsOwnerOnlyAndComesBackWhenRemoved) {
  // With a mask of 0 the mode is just what dlog_to asks for; under 077 a file requested as 0666
  // would come out as 0600 as well. The mask belongs to the process, so it is put back before an
  // assertion can leave the test.
  const mode_t mask = ::umask(0);
  dlog("first");
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(log_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  fs::remove(log_path());
  dlog("again");
  // Finding the line at the path shows that the file is opened anew: a descriptor kept from the
  // first call would write to the removed file.
  EXPECT_NE(read_file(log_path()).find("] again\n"), std::string::npos);
}

TEST_F(DebugLogTest, PlantedLinksFifosAndForeignFilesAreNotWritten) {
  const fs::path victim = dir_ / "victim";
  write_file(victim, "keep");
  fs::create_symlink(victim, log_path());
  dlog("secret dictation");
  EXPECT_EQ(read_file(victim), "keep");

  fs::remove(log_path());
  fs::remove(victim);
  fs::create_symlink(victim, log_path());  // dangling
  dlog("secret dictation");
  EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));

  fs::remove(log_path());
  ASSERT_EQ(::mkfifo(log_path().c_str(), 0666), 0);
  dlog("secret dictation");  // returns at once instead of waiting for a reader

  // Giving a file to another user takes root. Root can also write to it whatever its mode, so
  // permission bits alone would not keep the text unchanged here.
  if (::geteuid() == 0) {
    fs::remove(log_path());
    write_file(log_path(), "theirs\n");
    ASSERT_EQ(::chown(log_path().c_str(), 65534, 65534), 0);
    dlog("secret dictation");
    EXPECT_EQ(read_file(log_path()), "theirs\n");
  }
}

TEST_F(DebugLogTest, FacadeGetsEveryMessageEvenWhenTheFileCannotBeOpened) {
  voxalune::testing::LogCapture records("voxalune_lib", "%n %l %v");
  // The braces must come through literally, which would fail if the message were used as a format
  // string.
  dlog("into the file {braces}");
  detail::dlog_to((dir_ / "missing" / "debug.log").c_str(), "no file");
  EXPECT_EQ(records.text(), "voxalune_lib info into the file {braces}\nvoxalune_lib info no file\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(DebugLogTest, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) dlog("T" + std::to_string(t) + "-" + std::to_string(i) + " " + std::string(300, char('a' + t)));
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream lines(read_file(log_path()));
  // The second group takes the first letter and the back-reference demands 299 more of the same,
  // so a line with another thread's text inside does not match.
  const std::regex whole(R"(\[\d+\] T(\d)-\d+ ([a-h])\2{299})");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
    // Ties the letter to the thread number: lines of T3 are filled with d, and 'd' - 'a' is 3.
    EXPECT_EQ(m[2].str()[0] - 'a', std::stoi(m[1]));
  }
  // 8 threads with 300 lines each make 2400; a line lost as a whole would show up only here.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace voxalune::app
