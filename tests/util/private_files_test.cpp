// Folders and files made private to their owner: new ones 0700 / 0600 whatever the umask, and
// ones that were open to others tightened; a link at a private file's place is not followed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/private_files.h"

namespace voxalune::files {
namespace {

namespace fs = std::filesystem;

unsigned permissions(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The umask of a usual desktop session for the length of a test.
class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ::umask(022); }
  void TearDown() override { ::umask(saved_); }
  voxalune::testing::TempDir dir_{"voxalune-private"};

 private:
  mode_t saved_ = 0;
};

TEST_F(PrivateFiles, FoldersAreMadeOrTightened) {
  struct Case {
    const char* what;
    bool existing;
    unsigned before;
  };
  const std::vector<Case> cases = {{"new", false, 0}, {"open to all", true, 0755}, {"open to the group", true, 0770},
                                   {"already private", true, 0700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / (std::string("parent-") + c.what) / "com.voxalune.app";
    if (c.existing) {
      fs::create_directories(dir);
      ASSERT_EQ(::chmod(dir.c_str(), c.before), 0);
    }
    ASSERT_TRUE(make_private_directory(dir));
    EXPECT_EQ(permissions(dir), 0700u);
    EXPECT_EQ(permissions(dir.parent_path()), 0755u) << "a parent is made as usual";
  }
  // Through a link to a folder elsewhere, the folder itself.
  fs::create_directories(dir_ / "elsewhere");
  ASSERT_EQ(::chmod((dir_ / "elsewhere").c_str(), 0755), 0);
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "linked");
  ASSERT_TRUE(make_private_directory(dir_ / "linked"));
  EXPECT_EQ(permissions(dir_ / "elsewhere"), 0700u);
  // A file in the folder's place is an error.
  std::ofstream(dir_ / "taken") << "x";
  EXPECT_FALSE(make_private_directory(dir_ / "taken"));
}

TEST_F(PrivateFiles, MissingFoldersAreMadePrivateAndExistingOnesLeftAlone) {
  const fs::path dir = dir_ / "a" / "b";
  ASSERT_TRUE(create_private_directories(dir));
  EXPECT_EQ(permissions(dir), 0700u);
  EXPECT_EQ(permissions(dir_ / "a"), 0755u);
  ASSERT_EQ(::chmod(dir.c_str(), 0750), 0);
  ASSERT_TRUE(create_private_directories(dir));
  EXPECT_EQ(permissions(dir), 0750u);
}

TEST_F(PrivateFiles, AFileIsMadeOrTightenedButNeverThroughALink) {
  const fs::path file = dir_ / "account.sqlite3";
  ASSERT_TRUE(make_private_file(file));
  EXPECT_EQ(permissions(file), 0600u);
  EXPECT_EQ(voxalune::testing::read_file(file), "");

  std::ofstream(file) << "kept";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(make_private_file(file));
  EXPECT_EQ(permissions(file), 0600u);
  EXPECT_EQ(voxalune::testing::read_file(file), "kept");

  std::ofstream(dir_ / "target") << "other";
  ASSERT_EQ(::chmod((dir_ / "target").c_str(), 0644), 0);
  fs::create_symlink(dir_ / "target", dir_ / "link");
  EXPECT_FALSE(make_private_file(dir_ / "link"));
  EXPECT_EQ(permissions(dir_ / "target"), 0644u);
}

}  // namespace
}  // namespace voxalune::files
