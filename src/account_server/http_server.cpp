#include "account_server/http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace voxalune::account {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Workers that are started as connections need them and end after a while without work, so
// that a burst of slow clients cannot take every worker while the pool stays small at rest.
class WorkerPool : public httplib::TaskQueue {
 public:
  WorkerPool(std::size_t min_workers, std::size_t max_workers)
      : min_(std::max<std::size_t>(min_workers, 1)), max_(std::max(max_workers, min_)) {
    std::lock_guard lock(mutex_);
    while (workers_.size() < min_) start_worker();
  }
  ~WorkerPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    join_finished();
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && workers_.size() < max_) start_worker();
    else work_.notify_one();
  }

  void shutdown() override {
    std::list<std::thread> all;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      all.splice(all.end(), workers_);
      all.splice(all.end(), finished_);
    }
    work_.notify_all();
    for (std::thread& worker : all)
      if (worker.joinable()) worker.join();
  }

 private:
  static constexpr std::chrono::seconds kIdleEnd{30};

  // Under the lock.
  void start_worker() {
    workers_.emplace_back();
    auto self = std::prev(workers_.end());
    *self = std::thread([this, self] { run(self); });
  }

  // Under the lock: threads that have left run() are joined here rather than by themselves.
  void join_finished() {
    for (std::thread& worker : finished_) worker.join();
    finished_.clear();
  }

  void run(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool woken = work_.wait_for(lock, kIdleEnd, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (!jobs_.empty()) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
        continue;
      }
      if (stopping_) return;
      if (!woken && workers_.size() > min_) {
        finished_.splice(finished_.end(), workers_, self);
        return;
      }
    }
  }

  const std::size_t min_;
  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> workers_;
  std::list<std::thread> finished_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

void socket_address(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                 : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host;
  port = std::atoi(service);
}

// One connection's reads and writes. Each request has transfer_limit to arrive, counted from its
// first byte, and each reply the same to leave; no single wait is longer than io_timeout; the
// request line and headers together have at most header_bytes.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

  // Waits up to the keep-alive time for a request to begin; false when none does or `go_on` says stop.
  bool wait_for_request(const std::function<bool()>& go_on) {
    auto deadline = Clock::now() + limits_.keep_alive_timeout;
    while (go_on()) {
      if (start_ < end_) return true;
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      int ready = wait(POLLIN, std::min(left, milliseconds(100)));
      if (ready < 0) return false;
      if (ready > 0) return true;
    }
    return false;
  }

  void begin_request() {
    read_deadline_ = Clock::now() + limits_.transfer_limit;
    writing_ = false;
    header_done_ = false;
    header_bytes_ = 0;
    line_length_ = 0;
  }

  bool is_readable() const override { return start_ < end_ || wait(POLLIN, read_wait()) > 0; }
  bool is_writable() const override { return wait(POLLOUT, limits_.io_timeout) > 0; }

  ssize_t read(char* ptr, std::size_t size) override {
    writing_ = false;
    if (!header_done_ && header_bytes_ >= limits_.header_bytes) return -1;
    if (start_ == end_) {
      if (wait(POLLIN, read_wait()) <= 0) return -1;
      ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, 0);
      if (got <= 0) return got;
      start_ = 0;
      end_ = std::size_t(got);
    }
    std::size_t count = std::min(size, end_ - start_);
    std::copy_n(buffer_ + start_, count, ptr);
    start_ += count;
    if (!header_done_) count_header(ptr, count);
    return ssize_t(count);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!writing_) {
      writing_ = true;
      write_deadline_ = Clock::now() + limits_.transfer_limit;
    }
    auto left = std::chrono::duration_cast<milliseconds>(write_deadline_ - Clock::now());
    if (left.count() <= 0 || wait(POLLOUT, std::min(left, limits_.io_timeout)) <= 0) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { socket_address(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { socket_address(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  milliseconds read_wait() const {
    auto left = std::chrono::duration_cast<milliseconds>(read_deadline_ - Clock::now());
    return std::clamp(left, milliseconds(0), limits_.io_timeout);
  }

  // > 0 ready, 0 not within the time, < 0 failed; an interrupted wait is taken up again.
  int wait(short events, milliseconds limit) const {
    if (limit.count() <= 0) return 0;
    auto deadline = Clock::now() + limit;
    for (;;) {
      pollfd entry{sock_, events, 0};
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      int ready = ::poll(&entry, 1, int(std::max<long long>(left.count(), 0)));
      if (ready >= 0 || errno != EINTR) return ready;
    }
  }

  // The headers end at the first empty line.
  void count_header(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !header_done_; ++i) {
      ++header_bytes_;
      if (bytes[i] == '\n') {
        header_done_ = line_length_ == 0;
        line_length_ = 0;
      } else if (bytes[i] != '\r') {
        ++line_length_;
      }
    }
  }

  int sock_;
  const ConnectionLimits& limits_;
  char buffer_[4096];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  Clock::time_point read_deadline_ = Clock::now();
  Clock::time_point write_deadline_ = Clock::now();
  bool writing_ = false;
  bool header_done_ = false;
  std::size_t header_bytes_ = 0;
  std::size_t line_length_ = 0;
};

int system_listen_maximum() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int value = 0;
  if (in >> value && value > 0) return value;
  return SOMAXCONN;
}

}  // namespace

HttpServer::HttpServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [this] { return new WorkerPool(limits_.min_workers, limits_.max_workers); };
}

void HttpServer::widen_listen_queue() {
  socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, system_listen_maximum());
}

void HttpServer::stop_listening() {
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock == INVALID_SOCKET) return;
  // Wakes an accept() under way; the listening loop then sees the socket gone and ends.
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  // Header and body often leave in two writes: without this the second waits for the first's
  // acknowledgement, which the client delays.
  int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ConnectionStream stream(sock, limits_);
  auto running = [this] { return svr_sock_ != INVALID_SOCKET; };
  bool handled = false;
  for (std::size_t left = limits_.keep_alive_requests; left > 0 && stream.wait_for_request(running); --left) {
    stream.begin_request();
    bool closed = false;
    handled = process_request(stream, left == 1, closed, nullptr);
    if (!handled || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return handled;
}

}  // namespace voxalune::account
