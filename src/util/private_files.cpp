#include "util/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace voxalune::files {
namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

std::string failed(const char* step, const std::filesystem::path& path) {
  return std::string(step) + " " + path.string() + ": " + std::strerror(errno);
}

// Takes group and other access away from what fd names, when it is the caller's own.
std::expected<void, std::string> tighten(int fd, const std::filesystem::path& path, mode_t keep) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(failed("inspect", path));
  if (info.st_uid != ::geteuid() || (info.st_mode & kOthersBits) == 0) return {};
  if (::fchmod(fd, info.st_mode & keep) != 0) return std::unexpected(failed("set permissions of", path));
  return {};
}

// One folder, 0700 when it is made here; EEXIST when something is already there.
bool make_folder(const std::filesystem::path& dir) { return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST; }

std::expected<void, std::string> make_parents(const std::filesystem::path& dir) {
  const std::filesystem::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return {};
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return std::unexpected("create " + parent.string() + ": " + error.message());
  return {};
}

}  // namespace

std::expected<void, std::string> make_private_directory(const std::filesystem::path& dir) {
  if (auto parents = make_parents(dir); !parents) return parents;
  if (!make_folder(dir)) return std::unexpected(failed("create", dir));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failed("open", dir));
  auto tightened = tighten(fd, dir, 07700);
  ::close(fd);
  return tightened;
}

std::expected<void, std::string> create_private_directories(const std::filesystem::path& dir) {
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return {};
  if (auto parents = make_parents(dir); !parents) return parents;
  if (!make_folder(dir)) return std::unexpected(failed("create", dir));
  return {};
}

std::expected<void, std::string> make_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(failed("open", path));
  struct stat info {};
  std::expected<void, std::string> result;
  if (::fstat(fd, &info) != 0)
    result = std::unexpected(failed("inspect", path));
  else if (S_ISREG(info.st_mode))
    result = tighten(fd, path, 07600);
  ::close(fd);
  return result;
}

}  // namespace voxalune::files
