#pragma once
// The local account service for tests: starts the built voxalune-account-service on an
// ephemeral loopback port with a fresh data folder (or a given one, to restart on the same
// data), reads the port it prints, and ends it (SIGTERM) when destroyed; it also dies with the
// test if the test ends without that (an abort, a sanitizer report). Link the test with
// cpp-httplib and add a dependency on the voxalune-account-service target.
//
//   voxalune::testing::AccountServiceProcess service;   // started
//   app->api_base_url = service.base_url();
//   auto alice = service.register_account("Alice", "alice@example.test");
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "hang_limit.h"
#include "temp_dir.h"

extern char** environ;

namespace voxalune::testing {

inline const std::string kAccountServiceProgram =
    std::string(VOXALUNE_BINARY_DIR) + "/src/account_server/voxalune-account-service";

// An account registered through the service's own /auth/register.
struct TestAccount {
  std::string token;
  std::int64_t user_id = 0;
  std::string name;
  std::string email;
  std::string password;
};

class AccountServiceProcess {
 public:
  // Starts at once on a fresh data folder; extra_args go to the program (for example
  // {"--max-avatar-bytes", "1024"}).
  explicit AccountServiceProcess(std::vector<std::string> extra_args = {})
      : owned_(std::in_place, "voxalune-account"), data_dir_(owned_->path()), extra_args_(std::move(extra_args)) {
    start();
  }
  // Starts on an existing data folder (kept when the process ends).
  AccountServiceProcess(std::filesystem::path data_dir, std::vector<std::string> extra_args)
      : data_dir_(std::move(data_dir)), extra_args_(std::move(extra_args)) {
    start();
  }
  ~AccountServiceProcess() { stop(); }
  AccountServiceProcess(const AccountServiceProcess&) = delete;
  AccountServiceProcess& operator=(const AccountServiceProcess&) = delete;

  // Starts the program again on the same data folder (after stop()); the port is a new one.
  void start() {
    if (pid_ > 0) return;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> words = {kAccountServiceProgram, "--port", "0", "--data-dir", data_dir_.string()};
    words.insert(words.end(), extra_args_.begin(), extra_args_.end());
    pid_ = spawn_tied_to_test(std::move(words), pipe_ends[1]);
    ::close(pipe_ends[1]);
    if (pid_ <= 0) {
      ::close(pipe_ends[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start " + kAccountServiceProgram);
    }
    std::string line = read_line(pipe_ends[0], hang_limit(std::chrono::seconds(30)));
    ::close(pipe_ends[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
    if (port_ <= 0) {
      stop();
      throw std::runtime_error("the account service printed no port");
    }
  }

  // Ends the program (SIGTERM) and waits for it; its exit status (-1 when none was running).
  // One that does not end within a limit against hangs is killed, and the status says so
  // (128 + SIGKILL), so that the test fails instead of waiting for ever.
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + hang_limit(std::chrono::seconds(30));
    pid_t ended = 0;
    while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path db_path() const { return data_dir_ / "account.sqlite3"; }

  // One of the program's admin commands on this service's database ("admin-reply",
  // {"7", "text"}); its exit status.
  int admin(const std::string& command, const std::vector<std::string>& args) const {
    std::vector<std::string> words = {kAccountServiceProgram, command, "--db", db_path().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  httplib::Client client() const {
    httplib::Client http("127.0.0.1", port_);
    http.set_connection_timeout(std::chrono::seconds(10));
    http.set_read_timeout(hang_limit(std::chrono::seconds(30)));
    return http;
  }

  // Registers an account (password "correct horse" unless given) and returns its sign-in.
  TestAccount register_account(const std::string& name, const std::string& email,
                               const std::string& password = "correct horse") const {
    nlohmann::json body{{"name", name}, {"email", email}, {"password", password}, {"password_confirmation", password}};
    auto http = client();
    auto res = http.Post("/auth/register", body.dump(), "application/json");
    if (!res) throw std::runtime_error("register: no answer");
    auto reply = nlohmann::json::parse(res->body, nullptr, false);
    if (reply.is_discarded() || reply.value("success", false) != true)
      throw std::runtime_error("register failed: " + res->body);
    const auto& data = reply["data"];
    return TestAccount{data["token"], data["userId"], data["name"], data["email"], password};
  }

 private:
  static std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (::poll(&ready, 1, int(std::max<long long>(left.count(), 1))) <= 0) continue;
      char c = 0;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  std::optional<TempDir> owned_;
  std::filesystem::path data_dir_;
  std::vector<std::string> extra_args_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace voxalune::testing
