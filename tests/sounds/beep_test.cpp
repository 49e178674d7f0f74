// The beep files byte for byte, the temporary file, and the players tried in order (through a
// recording fake, and through real programs on PATH).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sounds/beep.h"
#include "support/temp_dir.h"

namespace voxalune::sounds {
namespace {

namespace fs = std::filesystem;
using voxalune::testing::read_file;

// Reads four bytes as a little-endian number. The top byte is widened to unsigned before the
// shift, since a value of 128 or more shifted by 24 does not fit a signed int. The caller must
// leave four bytes from `at` on, as nothing here checks the length.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Sample i starts at byte 44 + 2 * i, right after the 44-byte header. The cast turns the unsigned
// pair into a signed value, so bytes ff ff read as 65535 become -1.
std::int16_t sample_at(std::span<const std::uint8_t> b, std::size_t i) {
  return static_cast<std::int16_t>(u16_at(b, 44 + 2 * i));
}
std::string tag_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// The length is passed along, so zero bytes in the sound do not end the string early and whole
// files can be compared with ==.
std::string as_text(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What one sound must look like. file_size is 44 + 2 * samples, as in 44 + 2 * 2425 = 4894. peak
// scales the full 16-bit range, and decay is the exponent reached at the end of the sound. largest
// and smallest are the extreme sample values, well inside peak * 32767 because the decay has set
// in before the ramp is over.
struct Tone {
  const char* kind;
  std::span<const std::uint8_t> wav;
  std::uint32_t file_size, samples;
  double frequency, peak, decay;
  std::int16_t largest, smallest;
};

TEST(BeepFiles, HeaderAndSamplesFollowTheFormula) {
  const Tone tones[] = {
      {"start", start_wav(), 4894, 2425, 880.0, 0.35, 9.0, 6437, -6869},
      {"stop", stop_wav(), 4012, 1984, 660.0, 0.28, 10.0, 4305, -4498},
  };
  for (const Tone& tone : tones) {
    SCOPED_TRACE(tone.kind);
    const auto b = tone.wav;
    ASSERT_EQ(b.size(), tone.file_size);
    EXPECT_EQ(tag_at(b, 0), "RIFF");
    // The RIFF size leaves out the tag and the size field themselves, hence 4894 - 8 = 4886 for
    // the start sound.
    EXPECT_EQ(u32_at(b, 4), tone.file_size - 8);
    EXPECT_EQ(tag_at(b, 8), "WAVE");
    EXPECT_EQ(tag_at(b, 12), "fmt ");
    EXPECT_EQ(u32_at(b, 16), 16u);
    EXPECT_EQ(u16_at(b, 20), 1);
    EXPECT_EQ(u16_at(b, 22), 1);
    EXPECT_EQ(u32_at(b, 24), 44100u);
    // Bytes per second: 44100 samples of one channel at 2 bytes each.
    EXPECT_EQ(u32_at(b, 28), 88200u);
    EXPECT_EQ(u16_at(b, 32), 2);
    EXPECT_EQ(u16_at(b, 34), 16);
    EXPECT_EQ(tag_at(b, 36), "data");
    EXPECT_EQ(u32_at(b, 40), 2 * tone.samples);

    std::int16_t largest = 0, smallest = 0;
    for (std::uint32_t i = 0; i < tone.samples; ++i) {
      // The formula in extended precision: the truncated value must match wherever it is not
      // within rounding distance of an integer.
      const long double t = static_cast<long double>(i) / 44100.0L;
      // The product of peak, a linear ramp over the first 3 ms, the decay and a sine. For sample 1
      // of the start sound the ramp is about 0.00756 and the sine about 0.125, which gives roughly
      // 10.8. The stored value is 10, so the fraction is cut off, not rounded.
      const long double exact = 32767.0L * tone.peak * std::min(t / 0.003L, 1.0L) *
                                std::exp(-tone.decay * i / tone.samples) *
                                std::sin(2.0L * 3.14159265358979323846264338327950288L * tone.frequency * t);
      const std::int16_t got = sample_at(b, i);
      // Next to an integer, a tiny floating-point difference can move the truncated value by one,
      // so those samples are not compared here. Sample 0 is exactly 0 and falls under this
      // exception; for the start sound the list after the loop pins it.
      if (std::fabs(exact - std::round(exact)) > 1e-6L) {
        ASSERT_EQ(got, static_cast<std::int16_t>(std::trunc(exact))) << "sample " << i;
      }
      largest = std::max(largest, got);
      smallest = std::min(smallest, got);
    }
    EXPECT_EQ(largest, tone.largest);
    EXPECT_EQ(smallest, tone.smallest);
  }
  const std::int16_t first[] = {0, 10, 42, 94, 164};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(sample_at(start_wav(), i), first[i]);
}

// Kinds are matched whole and by case: neither a capital letter nor a trailing space is forgiven.
TEST(BeepFiles, KindsAreExact) {
  EXPECT_TRUE(sound_for("start"));
  EXPECT_TRUE(sound_for("stop"));
  for (const char* kind : {"Start", "STOP", "beep", "", "start "}) EXPECT_FALSE(sound_for(kind)) << kind;
}

// Records the players it is asked to run; each answers as told.
struct FakePlayers {
  explicit FakePlayers(std::vector<bool> by_call) : answers(std::move(by_call)) {}
  std::vector<bool> answers;  // by call; missing answers are failures
  std::vector<std::vector<std::string>> calls;
  std::mutex mutex;

  // The returned function holds a pointer to this object, so the object has to outlive every use
  // of it. The lock covers runs from another thread, as a beep may play on its own.
  PlayerRunner runner() {
    return [this](const std::vector<std::string>& argv) {
      std::lock_guard lock(mutex);
      // The call is recorded first, so call n takes answers[n - 1]. With {false, true} the first
      // call fails, the second succeeds and a third fails.
      calls.push_back(argv);
      return calls.size() <= answers.size() && answers[calls.size() - 1];
    };
  }
};

// Gives each test an empty directory of its own as TMPDIR, where the beep files land, and puts the
// environment back afterwards. Both variables belong to the whole process, so a value left behind
// would reach the tests that follow.
class BeepFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv replaces the variable.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
    if (const char* old = std::getenv("PATH")) old_path_ = old;
  }
  void TearDown() override {
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1); else ::unsetenv("TMPDIR");
    if (old_path_) ::setenv("PATH", old_path_->c_str(), 1);
  }

  // A player script in bin/ that appends its arguments to a record and exits with status.
  fs::path add_player(const std::string& name, int status) {
    fs::create_directories(dir_ / "bin");
    const fs::path script = dir_ / "bin" / name;
    // PATH will hold only bin/, so the script names /bin/sh in full and otherwise needs just
    // printf and echo, which common shells build in. A run leaves one line such as "aplay -q
    // <path>". The stream is a temporary, closed at the end of the statement, so the script is
    // complete before anything runs it.
    std::ofstream(script) << "#!/bin/sh\nprintf '" << name << "' >> '" << (dir_ / "record").string()
                          << "'\nfor a in \"$@\"; do printf ' %s' \"$a\" >> '" << (dir_ / "record").string()
                          << "'; done\necho >> '" << (dir_ / "record").string() << "'\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
    return script;
  }

  // Must stay above dir_, which refers into it: members are initialised in the order they are
  // declared.
  voxalune::testing::TempDir temp_{"voxalune-beep-test"};
  const fs::path& dir_ = temp_.path();
  std::optional<std::string> old_tmpdir_, old_path_;
};

TEST_F(BeepFileTest, WritesTheFileOnceAndRewritesItWhenRemoved) {
  const fs::path path = dir_ / "voxalune-beep-start.wav";
  ASSERT_EQ(beep_path("start"), path);
  EXPECT_EQ(beep_path("stop"), dir_ / "voxalune-beep-stop.wav");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(beep_path("start"), fs::path("/tmp/voxalune-beep-start.wav"));
  ::setenv("TMPDIR", dir_.c_str(), 1);

  FakePlayers players({true});
  play_impl("start", start_wav(), players.runner());
  EXPECT_EQ(read_file(path), as_text(start_wav()));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the file is expected to have mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "0666 before the umask";

  fs::remove(path);
  // The only answer was used up by the first play, so every player fails this time. The file is
  // written again and stays all the same.
  play_impl("start", start_wav(), players.runner());
  EXPECT_EQ(read_file(path), as_text(start_wav()));

  // Only the beep file is left in the directory: no temporary names stay behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"voxalune-beep-start.wav"});
}

TEST_F(BeepFileTest, OwnFileAlreadyThereIsPlayedAsItIs) {
  const fs::path path = dir_ / "voxalune-beep-stop.wav";
  std::ofstream(path, std::ios::binary) << as_text(stop_wav());
  fs::permissions(path, fs::perms::owner_read);  // not rewritten: a write would need a new file
  // Read-only mode alone would not reveal a rewrite, because renaming a new file over the old one
  // needs permission on the directory, not on the file. The unchanged time covers that.
  const auto before = fs::last_write_time(path);
  FakePlayers players({true});
  play_impl("stop", stop_wav(), players.runner());
  EXPECT_EQ(fs::last_write_time(path), before);
  ASSERT_EQ(players.calls.size(), 1u);
  EXPECT_EQ(players.calls[0], (std::vector<std::string>{"paplay", path}));
}

// Anything at the path but this user's regular file with exactly the sound is left as it is and
// never played: the beep plays from a fresh copy of its own, removed afterwards.
TEST_F(BeepFileTest, AnythingElseAtThePathIsLeftAloneAndACopyIsPlayed) {
  const fs::path path = dir_ / "voxalune-beep-start.wav";
  const fs::path elsewhere = dir_ / "elsewhere.wav";
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  // Each case differs from an acceptable file in one respect. The linked file holds the right
  // bytes, so only the link can be the reason to refuse it. The dangling link would create
  // "victim" if someone wrote through it, and opening the FIFO for reading in the usual way would
  // hang the test, as nobody writes to it.
  std::vector<Case> cases = {
      {"other bytes", [&] { std::ofstream(path) << "foreign"; }},
      {"the sound cut short", [&] { std::ofstream(path, std::ios::binary) << as_text(start_wav()).substr(0, 100); }},
      {"a link to the very sound", [&] {
         std::ofstream(elsewhere, std::ios::binary) << as_text(start_wav());
         fs::create_symlink(elsewhere, path);
       }},
      {"a dangling link", [&] { fs::create_symlink(dir_ / "victim", path); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  if (::geteuid() == 0) {  // only root can make a file of another user's
    cases.push_back({"another user's copy of the sound", [&] {
                       std::ofstream(path, std::ios::binary) << as_text(start_wav());
                       ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    // symlink_status looks at the link itself, where status would follow it and report the
    // dangling one as not found. Bytes are read only from a regular file, since reading the FIFO
    // would block.
    const auto planted = fs::symlink_status(path).type();
    const std::string planted_bytes = fs::is_regular_file(fs::symlink_status(path)) ? read_file(path) : "";

    std::vector<std::string> played;
    std::string played_bytes;
    // The bytes have to be read inside the callback: the copy is gone by the time play_impl
    // returns.
    play_impl("start", start_wav(), [&](const std::vector<std::string>& argv) {
      played = argv;
      // A player would block on a FIFO; this one only notes that it was given one.
      played_bytes = fs::is_regular_file(argv.back()) ? read_file(argv.back()) : "not a regular file";
      return true;
    });
    ASSERT_EQ(played.size(), 2u);
    EXPECT_NE(played[1], path.native());
    EXPECT_EQ(fs::path(played[1]).parent_path(), dir_);
    EXPECT_EQ(played_bytes, as_text(start_wav()));
    EXPECT_FALSE(fs::exists(played[1])) << "the copy is removed after the play";

    EXPECT_EQ(fs::symlink_status(path).type(), planted) << "what was planted stays";
    if (planted == fs::file_type::regular) {
      EXPECT_EQ(read_file(path), planted_bytes);
    }
    EXPECT_FALSE(fs::exists(dir_ / "victim")) << "no write went through the link";
    // The path must be free again, or the next create_symlink or mkfifo would fail. Removing a
    // link leaves its target, so that goes separately; removing a missing file is no error.
    fs::remove(path);
    fs::remove(elsewhere);
  }
}

TEST_F(BeepFileTest, PlayersAreTriedInOrderUntilOneSucceeds) {
  const std::string path = dir_ / "voxalune-beep-start.wav";
  const std::vector<std::string> paplay{"paplay", path}, pw_play{"pw-play", path}, aplay{"aplay", "-q", path};
  struct Case {
    std::vector<bool> answers;
    std::vector<std::vector<std::string>> calls;
  };
  const Case cases[] = {
      {{true}, {paplay}},
      {{false, true}, {paplay, pw_play}},
      {{false, false, true}, {paplay, pw_play, aplay}},
      {{false, false, false}, {paplay, pw_play, aplay}},
  };
  // The first round writes the beep file and later rounds find it intact, so the same path is
  // expected in each. A new fake per case starts the answers from the first again.
  for (const Case& c : cases) {
    FakePlayers players(c.answers);
    play_impl("start", start_wav(), players.runner());
    EXPECT_EQ(players.calls, c.calls);
  }
}

// A missing directory is not created, and the player is not asked although it would answer true.
TEST_F(BeepFileTest, NothingPlaysWhenTheFileCannotBeWritten) {
  ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  FakePlayers players({true});
  play_impl("start", start_wav(), players.runner());
  EXPECT_TRUE(players.calls.empty());
}

// The byte ff never occurs in UTF-8, yet it is allowed in a Linux file name. The sound is still
// written there; only the playing is left out.
TEST_F(BeepFileTest, NothingPlaysFromAPathThatIsNotUtf8) {
  const fs::path odd = dir_ / "bad\xff";
  fs::create_directory(odd);
  ::setenv("TMPDIR", odd.c_str(), 1);
  FakePlayers players({true});
  play_impl("stop", stop_wav(), players.runner());
  EXPECT_TRUE(fs::exists(odd / "voxalune-beep-stop.wav"));
  EXPECT_TRUE(players.calls.empty());
}

TEST_F(BeepFileTest, RealPlayersOnPath) {
  const std::string path = dir_ / "voxalune-beep-start.wav";
  struct Case {
    std::vector<std::pair<std::string, int>> installed;  // player and its exit status
    std::string record;
  };
  const Case cases[] = {
      {{{"paplay", 0}, {"pw-play", 0}, {"aplay", 0}}, "paplay " + path + "\n"},
      {{{"pw-play", 0}, {"aplay", 0}}, "pw-play " + path + "\n"},                      // no paplay
      {{{"aplay", 0}}, "aplay -q " + path + "\n"},                                     // neither
      {{{"paplay", 1}, {"pw-play", 0}}, "paplay " + path + "\npw-play " + path + "\n"},  // exit 1 fails
      {{{"paplay", 1}, {"pw-play", 2}, {"aplay", 3}},
       "paplay " + path + "\npw-play " + path + "\naplay -q " + path + "\n"},
  };
  for (const Case& c : cases) {
    // Scripts from the previous case would count as installed, and the record is only ever
    // appended to, so both are cleared before each case.
    fs::remove_all(dir_ / "bin");
    fs::remove(dir_ / "record");
    for (const auto& [name, status] : c.installed) add_player(name, status);
    // Without a runner argument the programs on PATH are run. The call returns after they have
    // finished, which lets the record be read straight away.
    play_impl("start", start_wav());
    EXPECT_EQ(read_file(dir_ / "record"), c.record);
  }
}

TEST_F(BeepFileTest, RunPlayerReportsStartExitAndSignal) {
  fs::create_directories(dir_ / "bin");
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  // The "killed" script sends SIGKILL to its own shell, so it ends without an exit status and must
  // count as a failure. "noisy" shows that output on either stream does not affect the result.
  const std::pair<const char*, const char*> scripts[] = {
      {"ok", "exit 0"}, {"fails", "exit 1"}, {"killed", "kill -9 $$"}, {"noisy", "echo out; echo err >&2"}};
  for (const auto& [name, body] : scripts) {
    std::ofstream(dir_ / "bin" / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir_ / "bin" / name, fs::perms::owner_all);
  }
  EXPECT_TRUE(run_player({"ok"}));
  EXPECT_FALSE(run_player({"fails"}));
  EXPECT_FALSE(run_player({"killed"}));
  EXPECT_FALSE(run_player({"no-such-player"}));
  EXPECT_TRUE(run_player({"noisy"}));
  EXPECT_FALSE(run_player({}));
}

TEST_F(BeepFileTest, PlayBeepStartsAThreadOnlyForItsTwoKinds) {
  FakePlayers players({true, true});
  for (const char* kind : {"Start", "beep", "", "stop "}) EXPECT_FALSE(detail::play_beep_with(kind, players.runner()));

  std::promise<std::vector<std::string>> played;
  // A promise can be set only once, so the callback returns true to keep a second player from
  // being tried. Waiting on the future below holds the test until the beep thread has got this
  // far, by which time the file is written.
  ASSERT_TRUE(detail::play_beep_with("stop", [&](const std::vector<std::string>& argv) {
    played.set_value(argv);
    return true;
  }));
  EXPECT_EQ(played.get_future().get(), (std::vector<std::string>{"paplay", dir_ / "voxalune-beep-stop.wav"}));
  EXPECT_EQ(read_file(dir_ / "voxalune-beep-stop.wav"), as_text(stop_wav()));
  EXPECT_TRUE(players.calls.empty());
}

TEST_F(BeepFileTest, PlayBeepRunsTheRealPlayerOnItsOwnThread) {
  // The fake player writes its argument into a FIFO: reading it waits until the beep thread ran.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir_ / "bin");
  std::ofstream(dir_ / "bin" / "paplay") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << fifo.string() << "'\n";
  fs::permissions(dir_ / "bin" / "paplay", fs::perms::owner_all);
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);

  // FIFO, script and PATH are all in place before this call, since the thread may look for the
  // player at once. The read that follows ends when the script closes the FIFO, and the script
  // prints no newline, so the text equals the path exactly.
  play_beep("start");
  EXPECT_EQ(read_file(fifo), (dir_ / "voxalune-beep-start.wav").string());
  EXPECT_EQ(read_file(dir_ / "voxalune-beep-start.wav"), as_text(start_wav()));
}

}  // namespace
}  // namespace voxalune::sounds
