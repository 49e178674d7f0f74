// The voxalune program itself under Xvfb and a D-Bus session: it starts as a tray application
// with its main window showing the embedded main page, creates no files at start-up, and a
// second start hands over to the first and exits 0. What a start writes is private to its user.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_limit.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kProgram = std::string(VOXALUNE_BINARY_DIR) + "/src/main/voxalune";

pid_t spawn(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The exit status, or -1 when it did not end in time.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + voxalune::testing::hang_limit(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.voxalune.app";
    first_ = spawn({kProgram});
    ASSERT_GT(first_, 0);
    // The main window, mapped and titled.
    auto deadline = std::chrono::steady_clock::now() + voxalune::testing::hang_limit(30s);
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
      window_ = output_of("xdotool search --onlyvisible --name '^Voxalune$' 2>/dev/null | head -1");
      if (window_.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(window_.empty()) << "no main window";
  }
  void TearDown() override {
    if (first_ > 0) {
      kill(first_, SIGTERM);
      wait_for(first_, 10s);
    }
  }

  std::filesystem::path data_dir_;
  pid_t first_ = -1;
  std::string window_;
};

TEST_F(ProgramRun, StartsWithItsMainWindowAndHandsOverASecondStart) {
  // Centred on the 1920 x 1080 screen at 420 x 580.
  EXPECT_EQ(output_of("xdotool getwindowgeometry " + window_ + " | tail -2 | tr -s ' ' | cut -d' ' -f3 | paste -sd' '"),
            "750,250 420x580");

  // A first start writes neither the settings nor the history.
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "settings.json"));
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "history.json"));

  // The page gets drawn: the window stops being one flat colour. The last screenshot stays in
  // the build tree.
  std::string shot = std::string(VOXALUNE_BINARY_DIR) + "/program-screenshot.png";
  double deviation = 0;
  const auto deadline = std::chrono::steady_clock::now() + voxalune::testing::hang_limit(30s);
  while (deviation <= 0.01 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(250ms);
    ASSERT_EQ(std::system(("import -window root " + shot).c_str()), 0);
    std::string measured = output_of("convert " + shot +
                                     " -crop 420x580+750+250 +repage -colorspace Gray -format '%[fx:standard_deviation]' info:");
    ASSERT_FALSE(measured.empty());
    deviation = std::stod(measured);
  }
  EXPECT_GT(deviation, 0.01) << "the main window stays empty";

  // A second start, with a deep link or without, hands over to the first and exits 0.
  pid_t second = spawn({kProgram, "voxalune://auth?token=abc"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_for(second, 20s), 0);
  pid_t third = spawn({kProgram});
  ASSERT_GT(third, 0);
  EXPECT_EQ(wait_for(third, 20s), 0);

  // The first lives on.
  int status = 0;
  EXPECT_EQ(waitpid(first_, &status, WNOHANG), 0);
}

}  // namespace

namespace {

// The page's own keys (localStorage) are kept in the data directory across a restart, the
// abrupt end of "Quit" included.
TEST(PageStorage, SurvivesARestart) {
  const std::string child = std::string(VOXALUNE_BINARY_DIR) + "/tests/shell_storage_child";
  EXPECT_EQ(output_of(child + " write 2>/dev/null"), "written");
  EXPECT_EQ(output_of(child + " read 2>/dev/null"), "kept-across-restarts");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.voxalune.app" /
                                      "webview" / "localstorage"));
}

}  // namespace

namespace {

// What a first start writes is its user's own: the data directory (even one that was there
// before, open to others), the page storage and its cache are folders only the owner can enter.
TEST(PrivateFiles, AFirstStartKeepsItsFoldersToItsOwner) {
  namespace fs = std::filesystem;
  const fs::path scratch = fs::temp_directory_path() / ("voxalune-private-" + std::to_string(getpid()));
  const fs::path data = scratch / "data" / "com.voxalune.app", cache = scratch / "cache" / "com.voxalune.app";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string child = std::string(VOXALUNE_BINARY_DIR) + "/tests/shell_storage_child";
  EXPECT_EQ(output_of("XDG_DATA_HOME=" + (scratch / "data").string() + " XDG_CACHE_HOME=" +
                      (scratch / "cache").string() + " " + child + " write 2>/dev/null"),
            "written");
  for (const fs::path& dir : {data, data / "webview", cache / "webview"}) {
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::mask, fs::perms::owner_all) << dir;
  }
  // WebKit's own entries inside (the local storage among them) are reachable through these only.
  EXPECT_TRUE(fs::exists(data / "webview" / "localstorage"));
  fs::remove_all(scratch);
}

}  // namespace
