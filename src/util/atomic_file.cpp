#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace voxalune::files {
namespace {

std::string errno_text(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix(12, '0');
  auto bits = generator();
  for (auto& c : suffix) {
    c = kDigits[bits & 15];
    bits >>= 4;
  }
  return suffix;
}

// Closes the descriptor and removes the temporary file unless the rename took it over.
class TempFile {
 public:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void mark_renamed() { renamed_ = true; }

 private:
  int fd_;
  std::filesystem::path path_;
  bool renamed_ = false;
};

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = path.filename().string();

  int fd = -1;
  std::filesystem::path temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / ("." + name + "." + random_suffix() + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno_text("create temporary file"));
  }
  if (fd < 0) return std::unexpected(std::string("create temporary file: no free name"));
  TempFile file(fd, temp);

  // A file being replaced keeps its permission bits (set before any byte is written).
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchmod(file.fd(), old.st_mode & 07777) != 0) return std::unexpected(errno_text("set permissions"));
  }

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(file.fd(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text("write"));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(file.fd()) != 0) return std::unexpected(errno_text("sync"));
  if (!file.close()) return std::unexpected(errno_text("close"));
  if (::rename(file.path().c_str(), path.c_str()) != 0) return std::unexpected(errno_text("rename"));
  file.mark_renamed();
  return {};
}

}  // namespace voxalune::files
