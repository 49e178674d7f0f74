#include "util/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <random>
#include <string_view>

namespace voxalune::files {
namespace {

constexpr std::chrono::seconds kStaleAge = std::chrono::hours(1);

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

// The temporary file of one write: ".<name>.<writer's pid>.<12 hex digits>.tmp".
std::string temp_name(const std::string& name) {
  return "." + name + "." + std::to_string(::getpid()) + "." + random_suffix() + ".tmp";
}

// The writer's pid when entry is a temporary file of a write to name, else 0.
pid_t temp_writer(std::string_view entry, const std::string& name) {
  const std::string prefix = "." + name + ".";
  constexpr std::string_view kSuffix = ".tmp";
  if (!entry.starts_with(prefix) || !entry.ends_with(kSuffix)) return 0;
  entry = entry.substr(prefix.size(), entry.size() - prefix.size() - kSuffix.size());
  const std::size_t dot = entry.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 9 || entry.size() - dot - 1 != 12) return 0;
  pid_t pid = 0;
  for (char c : entry.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : entry.substr(dot + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  return pid;
}

// Whether the file was last written more than kStaleAge ago. A write takes milliseconds.
bool is_old(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return false;
  return info.st_mtime < ::time(nullptr) - kStaleAge.count();
}

// Removes the temporary files that writers to name left behind when they were ended mid-write
// (a kill, a power cut). Ours are never stale: this process removes its own on every way out.
// A writer in another PID namespace (a sandboxed instance, a home shared over the network)
// looks dead to kill() while it writes, so only a file that is also old counts as left behind.
void remove_stale_temps(const std::filesystem::path& dir, const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const pid_t writer = temp_writer(entry.path().filename().string(), name);
    if (writer <= 0 || writer == ::getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;  // that writer still runs
    if (!is_old(entry.path())) continue;
    ::unlink(entry.path().c_str());
  }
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

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              Access access) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = path.filename().string();

  int fd = -1;
  std::filesystem::path temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / temp_name(name);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                access == Access::Private ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno_text("create temporary file"));
  }
  if (fd < 0) return std::unexpected(std::string("create temporary file: no free name"));
  TempFile file(fd, temp);

  // A file being replaced keeps its permission bits (set before any byte is written).
  struct stat old {};
  if (access == Access::Kept && ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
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
  remove_stale_temps(dir, name);
  return {};
}

}  // namespace voxalune::files
