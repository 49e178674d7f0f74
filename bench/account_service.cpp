// The local account service under hostile load, for one or more builds of it side by side:
// - trickling clients (one header byte a second on many sockets): how long a GET /me waits;
// - JSON bombs (bodies of nested arrays at the body limit, several at once): the service's peak
//   and remaining memory, and the time to answer them;
// - a sign-in flood (hundreds at once): how long a GET /me beside it waits; and the time a
//   sign-in for an unknown address takes against one with a wrong password;
// - kept-alive GET /me from a few clients (requests a second), and a burst of new connections
//   (the slowest 1 % of their answers).
//   bench_account_service [--program PATH]... (default: this build's service)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

// links: nlohmann_json::nlohmann_json

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// One running service on a fresh data folder.
class Service {
 public:
  explicit Service(const std::string& program) : dir_(fs::temp_directory_path() / ("voxalune-bench-account-" + std::to_string(++count_) + "-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<std::string> words = {program, "--port", "0", "--data-dir", dir_.string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string line;
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n') line += c;
    close(ends[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~Service() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  httplib::Client client(std::chrono::seconds timeout = 60s) const {
    httplib::Client http("127.0.0.1", port_);
    http.set_read_timeout(timeout);
    http.set_write_timeout(timeout);
    return http;
  }
  // A memory figure of /proc/PID/status in MiB ("VmRSS", "VmHWM").
  double memory_mib(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    double kib = 0;
    while (in >> key) {
      if (key == field + ":") {
        in >> kib;
        return kib / 1024;
      }
      in.ignore(1 << 20, '\n');
    }
    return 0;
  }
  std::string register_account(const std::string& email) const {
    nlohmann::json body{{"name", "Bench"}, {"email", email}, {"password", "correct horse"}, {"password_confirmation", "correct horse"}};
    auto res = client().Post("/auth/register", body.dump(), "application/json");
    return res && res->status == 201 ? nlohmann::json::parse(res->body)["data"]["token"].get<std::string>() : "";
  }
  // Milliseconds a GET /me takes, or -1 without an answer within `limit`.
  double time_me(const std::string& token, std::chrono::seconds limit) const {
    auto http = client(limit);
    auto start = Clock::now();
    auto res = http.Get("/me", {{"Authorization", "Bearer " + token}});
    return res && res->status == 200 ? ms_since(start) : -1;
  }

 private:
  static inline int count_ = 0;
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += std::size_t(n);
  }
}

// Reads until the service closes the connection (or the limit).
void drain(int fd, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

std::string me_text(double ms) { return ms < 0 ? "no answer" : std::to_string(int(ms + 0.5)) + " ms"; }

void slow_clients(const std::string& program, int clients) {
  Service service(program);
  std::string token = service.register_account("slow@example.test");
  std::vector<int> slow;
  for (int i = 0; i < clients; ++i) {
    int fd = connect_to(service.port());
    send_all(fd, "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    slow.push_back(fd);
  }
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    while (!done) {
      for (int fd : slow) send(fd, "a", 1, MSG_NOSIGNAL);
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(1s);
  double first = service.time_me(token, 20s);
  std::this_thread::sleep_for(5s);
  double later = service.time_me(token, 20s);
  done = true;
  trickle.join();
  for (int fd : slow) close(fd);
  std::printf("  %3d trickling clients: GET /me after 1 s %s, after 6 s %s\n", clients, me_text(first).c_str(),
              me_text(later).c_str());
}

void json_bombs(const std::string& program, int at_once) {
  Service service(program);
  const std::size_t depth = (8 * 1024 * 1024 - 64) / 2;
  std::string body = "{\"email\": \"a@b.c\", \"password\": \"x\", \"extra\": ";
  body += std::string(depth, '[') + std::string(depth, ']') + "}";
  double before = service.memory_mib("VmRSS");
  std::vector<std::thread> senders;
  std::vector<double> times(std::size_t(at_once), -1);
  std::vector<int> statuses(std::size_t(at_once), 0);
  for (int i = 0; i < at_once; ++i)
    senders.emplace_back([&, i] {
      auto start = Clock::now();
      auto res = service.client().Post("/auth/login", body, "application/json");
      times[std::size_t(i)] = ms_since(start);
      statuses[std::size_t(i)] = res ? res->status : 0;
    });
  for (auto& sender : senders) sender.join();
  std::this_thread::sleep_for(1s);
  std::printf("  %2d bombs of %.1f MiB at once: status %d, slowest answer %.0f ms; service memory %.0f MiB before, "
              "peak %.0f MiB, %.0f MiB after\n",
              at_once, double(body.size()) / (1 << 20), statuses[0], *std::max_element(times.begin(), times.end()),
              before, service.memory_mib("VmHWM"), service.memory_mib("VmRSS"));
}

void sign_in_flood(const std::string& program, int at_once) {
  Service service(program);
  std::string token = service.register_account("flood@example.test");
  // Sent from a few threads at once (a connection waits while the listen queue is full), with a
  // GET /me every quarter of a second from the first second on, until every sign-in is answered.
  constexpr int kSenders = 8;
  auto start = Clock::now();
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender)
    senders.emplace_back([&, sender] {
      std::vector<int> flood;
      for (int i = sender; i < at_once; i += kSenders) {
        int fd = connect_to(service.port());
        nlohmann::json login{{"email", "nobody" + std::to_string(i) + "@example.test"}, {"password", "wrong password"}};
        std::string text = login.dump();
        send_all(fd, "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                     "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        flood.push_back(fd);
      }
      for (int fd : flood) {
        drain(fd, 120s);
        close(fd);
      }
    });
  std::atomic<bool> answered = false;
  std::vector<double> me;
  std::thread beside([&] {
    std::this_thread::sleep_for(1s);
    while (!answered) {
      me.push_back(service.time_me(token, 120s));
      std::this_thread::sleep_for(250ms);
    }
  });
  for (auto& sender : senders) sender.join();
  double all = ms_since(start) / 1000;
  answered = true;
  beside.join();
  bool lost = std::find(me.begin(), me.end(), -1) != me.end();
  std::printf("  %d sign-ins at once: all answered after %.1f s; GET /me beside them (%zu): median %.0f ms, slowest %s\n",
              at_once, all, me.size(), percentile(me, 0.5), lost ? "no answer" : me_text(percentile(me, 1)).c_str());
}

void sign_in_timing(const std::string& program) {
  Service service(program);
  constexpr int kTries = 8;
  for (int i = 0; i < kTries; ++i) service.register_account("known" + std::to_string(i) + "@example.test");
  std::vector<double> unknown, wrong;
  auto http = service.client();
  for (int i = 0; i < kTries; ++i) {
    for (bool known : {false, true}) {
      nlohmann::json login{{"email", (known ? "known" : "unknown") + std::to_string(i) + "@example.test"},
                           {"password", "wrong password"}};
      auto start = Clock::now();
      http.Post("/auth/login", login.dump(), "application/json");
      (known ? wrong : unknown).push_back(ms_since(start));
    }
  }
  std::printf("  sign-in, median of %d: unknown address %.1f ms, wrong password %.1f ms\n", kTries,
              percentile(unknown, 0.5), percentile(wrong, 0.5));
}

void kept_alive(const std::string& program, int clients) {
  Service service(program);
  std::string token = service.register_account("alive@example.test");
  std::atomic<long> answered = 0;
  std::atomic<bool> done = false;
  std::vector<std::thread> workers;
  for (int i = 0; i < clients; ++i)
    workers.emplace_back([&] {
      auto http = service.client();
      http.set_keep_alive(true);
      while (!done)
        if (auto res = http.Get("/me", {{"Authorization", "Bearer " + token}}); res && res->status == 200) ++answered;
    });
  std::this_thread::sleep_for(3s);
  done = true;
  for (auto& worker : workers) worker.join();
  std::printf("  kept-alive GET /me, %d clients: %.0f requests/s\n", clients, double(answered) / 3);
}

void burst(const std::string& program, int connections) {
  Service service(program);
  std::vector<double> times(std::size_t(connections), -1);
  std::vector<std::thread> clients;
  std::atomic<bool> go = false;
  for (int i = 0; i < connections; ++i)
    clients.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto start = Clock::now();
      auto res = service.client().Get("/app/version?v=0.1.0");
      if (res) times[std::size_t(i)] = ms_since(start);
    });
  go = true;
  for (auto& client : clients) client.join();
  std::printf("  burst of %d new connections: median %.0f ms, p99 %.0f ms\n", connections, percentile(times, 0.5),
              percentile(times, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> programs;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--program") programs.push_back(argv[i + 1]);
  if (programs.empty()) programs.push_back(VOXALUNE_ACCOUNT_SERVICE);
  signal(SIGPIPE, SIG_IGN);
  double load[3] = {};
  if (std::FILE* in = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(in, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = 0;
    std::fclose(in);
  }
  std::printf("load average %.1f %.1f %.1f, %u cores\n", load[0], load[1], load[2], std::thread::hardware_concurrency());
  for (const std::string& program : programs) {
    std::printf("%s\n", program.c_str());
    for (int clients : {14, 50}) slow_clients(program, clients);
    json_bombs(program, 1);
    json_bombs(program, 14);
    sign_in_flood(program, 400);
    sign_in_timing(program);
    kept_alive(program, 4);
    burst(program, 250);
  }
  return 0;
}
