#pragma once
// cpp-httplib's server with the connection handling a service open to any local program needs:
// every request must arrive whole within a short time (a client that trickles its header or body
// loses its connection instead of holding a worker), replies go out without Nagle's delay, the
// workers grow with the connections up to a cap, and the listen queue is the system's maximum.
#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace voxalune::account {

struct ConnectionLimits {
  // Longest silence while a request is read or its reply written.
  std::chrono::milliseconds io_timeout{2000};
  // Longest time a request may take to arrive (request line, headers and body), and a reply to leave.
  std::chrono::milliseconds transfer_limit{5000};
  // Longest wait for the next request on a kept-alive connection.
  std::chrono::milliseconds keep_alive_timeout{1000};
  std::size_t keep_alive_requests = 100;
  // Most bytes of request line and headers.
  std::size_t header_bytes = 64 * 1024;
  // Workers: always at least the first, at most the second.
  std::size_t min_workers = 8;
  std::size_t max_workers = 512;
};

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits = {});

  // After bind_to_port or bind_to_any_port: lets the kernel queue as many connections as it allows.
  void widen_listen_queue();
  // Ends listen_after_bind(), or makes it return at once when it has not begun yet: httplib's
  // stop() does nothing before the listening has begun, so a stop that came early was lost.
  void stop_listening();

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
};

}  // namespace voxalune::account
