#include "stt/downloader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "net/http.h"
#include "util/path_locks.h"

namespace voxalune::stt {
namespace {

std::string os_error(int error) { return std::system_category().message(error); }

// Two calls for one destination never write at once.
PathLocks& destination_locks() {
  static PathLocks locks;
  return locks;
}

// The temporary file the body is written to, removed unless it was moved into place.
class PartFile {
 public:
  ~PartFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  std::expected<void, std::string> create(const std::filesystem::path& destination) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto name = "." + destination.filename().string() + ".part-" + std::to_string(getpid()) + "-" +
                  std::to_string(counter++);
      auto candidate = destination.parent_path() / name;
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        path_ = candidate;
        return {};
      }
      if (errno != EEXIST) return std::unexpected(os_error(errno));
    }
    return std::unexpected(os_error(EEXIST));
  }

  std::expected<void, std::string> write_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t written = ::write(fd_, data.data(), data.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error(errno));
      }
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  // Completes every write and moves the file to the destination.
  std::expected<void, std::string> commit(const std::filesystem::path& destination) {
    // Flushed to disk before the rename: a file at the destination is trusted as a whole model.
    if (::fsync(fd_) != 0) return std::unexpected(os_error(errno));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(os_error(errno));
    if (::rename(path_.c_str(), destination.c_str()) != 0) return std::unexpected(os_error(errno));
    path_.clear();
    return {};
  }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Part files of this destination left by a process that was killed mid-download: they can be
// gigabytes, and nothing else would ever remove them.
void remove_stale_parts(const std::filesystem::path& destination) {
  const std::string prefix = "." + destination.filename().string() + ".part-";
  std::error_code error;
  const auto dir = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    pid_t pid = 0;
    try {
      pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    } catch (const std::exception&) {
      continue;
    }
    if (pid <= 0 || pid == getpid()) continue;  // this process's own are in use or already gone
    if (::kill(pid, 0) == 0 || errno == EPERM) continue;  // that process still runs
    ::unlink(it->path().c_str());
  }
}

struct CloseOnReturn {
  std::shared_ptr<Channel<double>>& channel;
  ~CloseOnReturn() {
    if (channel) channel->close();
  }
};

}  // namespace

std::expected<void, std::string> download_model(const std::string& url, const std::filesystem::path& destination,
                                                std::shared_ptr<Channel<double>> progress) {
  CloseOnReturn closer{progress};

  // The destination's directory, with every missing parent.
  if (destination.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }

  auto held = destination_locks().acquire(destination);
  std::lock_guard one_writer(*held);
  remove_stale_parts(destination);

  // Request, head, then the body chunk by chunk into the part file.
  PartFile part;
  std::optional<std::string> failure;
  std::optional<std::uint64_t> announced;
  std::uint64_t written = 0;
  net::StreamHandlers handlers;
  handlers.on_head = [&](const net::Head& head) {
    if (head.status < 200 || head.status > 299) {
      failure = "HTTP status " + std::to_string(head.status) + (head.reason.empty() ? "" : " " + head.reason) +
                " for url (" + url + ")";
      return false;
    }
    announced = head.length;
    if (auto created = part.create(destination); !created) {
      failure = created.error();
      return false;
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (auto ok = part.write_all(chunk); !ok) {
      failure = ok.error();
      return false;
    }
    written += chunk.size();
    if (announced && *announced > 0 && progress) {
      progress->send(static_cast<double>(written) / static_cast<double>(*announced) * 100.0);
    }
    return true;
  };

  auto head = net::fetch_stream(net::Request{"GET", url, {}, ""}, handlers);
  if (failure) return std::unexpected(*failure);
  if (!head) return std::unexpected(head.error());

  // Every write completed, then the file takes its place.
  if (auto committed = part.commit(destination); !committed) return std::unexpected(committed.error());
  return {};
}

}  // namespace voxalune::stt
