#include "lib/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "util/log.h"
#include "util/unix_time.h"

namespace voxalune::app {
namespace {

// The log sits in a shared, world-writable directory and holds dictated text: it is never
// opened through a link, a new file is readable by its owner only, and a file that someone
// else owns (or that is not a regular file) is not written to. O_NONBLOCK keeps a planted FIFO
// from stalling the caller.
int open_log(const char* path) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The whole line in one write, so that lines of concurrent callers never interleave.
void write_line(int fd, const std::string& line) {
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void detail::dlog_to(const char* path, std::string_view message) {
  // The time stamp.
  const std::uint64_t seconds = unix_seconds();
  // Append the line; a file that cannot be opened or written loses it.
  if (int fd = open_log(path); fd >= 0) {
    std::string line = "[" + std::to_string(seconds) + "] ";
    line.append(message);
    line += '\n';
    write_line(fd, line);
    ::close(fd);
  }
  // The facade record in every case.
  log::get("voxalune_lib")->info("{}", message);
}

void dlog(std::string_view message) { detail::dlog_to(detail::kDebugLogPath, message); }

}  // namespace voxalune::app
