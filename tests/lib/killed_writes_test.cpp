// Writers of the settings, the history and the key-value store ended by SIGKILL at any moment:
// the file always reads as one whole version, and a write removes what the killed writers left
// behind once it is an hour old. Each record is readable by its owner only.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lib/persistence.h"
#include "shell/kv_store.h"
#include "support/temp_dir.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;

// Two versions of a record, large enough that a write takes a while.
std::string version_text(int version) { return std::string(64 * 1024, version % 2 == 0 ? 'a' : 'b'); }

struct Writer {
  const char* what;
  std::string file;
  std::function<void(const fs::path& dir, int version)> write;
  // Which version the file holds, or -1 when it is unreadable or neither.
  std::function<int(const fs::path& dir)> read;
};

int which_version(const std::string& text) {
  for (int version : {0, 1})
    if (text == version_text(version)) return version;
  return -1;
}

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"settings", "settings.json",
       [](const fs::path& dir, int version) {
         state::Settings settings = state::Settings::defaults();
         settings.ai_prompt = version_text(version);
         persist_settings(dir / "settings.json", settings);
       },
       [](const fs::path& dir) { return which_version(load_settings(dir / "settings.json").ai_prompt); }},
      {"history", "history.json",
       [](const fs::path& dir, int version) {
         const std::vector<state::TranscriptEntry> history = {{version_text(version), 1, 1u, 1u, false}};
         persist_history(dir / "history.json", history);
       },
       [](const fs::path& dir) {
         auto history = load_history(dir / "history.json");
         return history.size() == 1 ? which_version(history[0].text) : -1;
       }},
      {"key-value store", "store.json",
       [](const fs::path& dir, int version) {
         shell::KeyValueStore store(dir);
         store.set("draft", version_text(version));
         if (!store.save()) std::_Exit(3);
       },
       [](const fs::path& dir) {
         shell::KeyValueStore store(dir);
         auto value = store.get("draft");
         return value.is_string() ? which_version(value.get<std::string>()) : -1;
       }},
  };
  return all;
}

// The temporary files beside the record.
std::vector<std::string> leftovers(const fs::path& dir, const std::string& file) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name != file) names.push_back(name);
  }
  return names;
}

TEST(KilledWrites, LeaveAWholeFileAndNothingAfterTheNextWrite) {
  constexpr int kKills = 40;
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.what);
    voxalune::testing::TempDir temp("voxalune-killed-writes");
    const fs::path& dir = temp.path();
    writer.write(dir, 0);

    int unreadable = 0;
    for (int kill = 0; kill < kKills; ++kill) {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Writes without end; the parent learns of the first finished one, then kills.
        ::close(ready[0]);
        for (int version = 1; version < 100000; ++version) {
          writer.write(dir, version);
          if (version == 1 && ::write(ready[1], "w", 1) != 1) std::_Exit(2);
        }
        std::_Exit(0);
      }
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
      if (writer.read(dir) < 0) ++unreadable;
    }
    EXPECT_EQ(unreadable, 0) << "of " << kKills << " kills";

    // What the killed writers left is kept while it is young (a writer that looks dead may
    // still be writing, in another PID namespace); the next write after an hour removes it.
    writer.write(dir, 0);
    EXPECT_EQ(writer.read(dir), 0);
    const std::vector<std::string> left = leftovers(dir, writer.file);
    for (const std::string& name : left) {
      const fs::path temp = dir / name;
      fs::last_write_time(temp, fs::last_write_time(temp) - std::chrono::minutes(61));
    }
    writer.write(dir, 0);
    EXPECT_EQ(writer.read(dir), 0);
    EXPECT_EQ(leftovers(dir, writer.file), std::vector<std::string>{});
  }
}

mode_t permissions(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A first write makes the folder and the file private; a file that was readable by others is
// tightened by the next write.
TEST(KilledWrites, EachRecordIsReadableByItsOwnerOnly) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.what);
    voxalune::testing::TempDir temp("voxalune-private-records");
    const fs::path dir = temp.path() / "com.voxalune.app";
    writer.write(dir, 0);
    EXPECT_EQ(permissions(dir), 0700u);
    EXPECT_EQ(permissions(dir / writer.file), 0600u);
    ASSERT_EQ(::chmod((dir / writer.file).c_str(), 0644), 0);
    writer.write(dir, 1);
    EXPECT_EQ(writer.read(dir), 1);
    EXPECT_EQ(permissions(dir / writer.file), 0600u);
  }
}

}  // namespace
}  // namespace voxalune::app
