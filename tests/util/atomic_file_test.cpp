// Replacing a file whole, and what a write clears away: another writer's temporary file beside
// the record goes only when its writer looks dead and the file is an hour old, since a writer
// in another PID namespace (a sandboxed instance) looks dead to this process while it writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace voxalune::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A writer's temporary file as replace_file names it.
std::string temp_name(pid_t writer) { return ".settings.json." + std::to_string(writer) + ".0123456789ab.tmp"; }

// The pid of a child that has ended and been reaped: a writer that is dead for this process.
pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

void age(const fs::path& file, std::chrono::minutes by) { fs::last_write_time(file, fs::last_write_time(file) - by); }

TEST(AtomicFile, AnotherWritersTemporaryFileGoesWhenItsWriterIsDeadAndItIsOld) {
  voxalune::testing::TempDir dir("voxalune-atomic");
  const fs::path record = dir / "settings.json";
  struct Case {
    const char* what;
    pid_t writer;
    std::chrono::minutes age;
    bool removed;
  };
  const pid_t dead = ended_pid();
  ASSERT_EQ(::kill(dead, 0), -1);
  ASSERT_EQ(errno, ESRCH);
  const std::vector<Case> cases = {
      {"dead writer, written a minute ago", dead, 1min, false},
      {"dead writer, written 59 minutes ago", dead, 59min, false},
      {"dead writer, written 61 minutes ago", dead, 61min, true},
      {"live writer, written a day ago", ::getppid(), 24h, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path temp = dir / temp_name(c.writer);
    std::ofstream(temp) << "partial";
    age(temp, c.age);
    ASSERT_TRUE(replace_file(record, "{}"));
    EXPECT_EQ(voxalune::testing::read_file(record), "{}");
    EXPECT_EQ(fs::exists(temp), !c.removed);
    fs::remove(temp);
  }
}

// A shell in a PID namespace of its own, holding a temporary file under the pid it has there
// (one that no process has here) until the test ends.
class NamespacedWriter {
 public:
  NamespacedWriter(const fs::path& dir, pid_t pid) {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string last_pid = std::to_string(pid - 1);
    const std::string script =
        "echo \"$1\" > /proc/sys/kernel/ns_last_pid || exit 1;"
        "sh -c 'printf partial > \"$0/" + std::string(".settings.json.") +
        "$$.0123456789ab.tmp\" && echo $$ && exec sleep 600' \"$2\" & wait";
    std::vector<std::string> words = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    if (::geteuid() != 0) words.insert(words.begin() + 1, {"--user", "--map-root-user"});
    for (const char* word : {"sh", "-c", script.c_str(), "sh", last_pid.c_str(), dir.c_str()}) words.push_back(word);
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      std::_Exit(127);
    }
    ::close(out[1]);
    // The pid the writer has in its namespace, once its file is there.
    FILE* from = ::fdopen(out[0], "r");
    char line[32] = {};
    if (from && std::fgets(line, sizeof line, from)) namespaced_pid_ = std::atoi(line);
    if (from) std::fclose(from);
  }
  ~NamespacedWriter() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);  // unshare ignores SIGTERM; its child, the namespace's first process, goes with it
    int status = 0;
    ::waitpid(child_, &status, 0);
  }
  pid_t namespaced_pid() const { return namespaced_pid_; }

 private:
  pid_t child_ = -1;
  pid_t namespaced_pid_ = 0;
};

TEST(AtomicFile, AWriterInAnotherPidNamespaceKeepsItsTemporaryFile) {
  voxalune::testing::TempDir dir("voxalune-atomic");
  // A pid that nothing has here; the writer gets it in its own namespace.
  const pid_t pid = ended_pid();
  NamespacedWriter writer(dir.path(), pid);
  if (writer.namespaced_pid() == 0) GTEST_SKIP() << "unshare cannot make a PID namespace here";
  ASSERT_EQ(writer.namespaced_pid(), pid);
  ASSERT_EQ(::kill(pid, 0), -1) << "the writer is visible from here";
  const fs::path temp = dir / temp_name(pid);
  ASSERT_TRUE(fs::exists(temp));

  ASSERT_TRUE(replace_file(dir / "settings.json", "{\"saved\":true}"));
  EXPECT_EQ(voxalune::testing::read_file(dir / "settings.json"), "{\"saved\":true}");
  EXPECT_TRUE(fs::exists(temp)) << "the live writer's temporary file was removed";
  EXPECT_EQ(voxalune::testing::read_file(temp), "partial");
}

}  // namespace
}  // namespace voxalune::files
