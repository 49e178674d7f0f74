// The account service under hostile input and load: clients that trickle, JSON and picture bombs,
// sign-in floods and guessing, bodies sent as something other than JSON, numbers that would
// overflow the sums, the state a start finds after a crash, and how its sockets are set up; real
// HTTP against the real program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "account_server/api.h"
#include "account_server/images.h"
#include "support/scoped_env.h"

namespace voxalune::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A plain TCP connection to the service, for requests that no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
  }
  ~RawConnection() { close(); }
  RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawConnection& operator=(RawConnection&&) = delete;

  bool connected() const { return fd_ >= 0; }
  int local_port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(std::size_t(sent));
    }
    return fd_ >= 0;
  }

  // Whether the service has begun to answer within the limit.
  bool wait_for_reply(std::chrono::seconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, int(std::chrono::milliseconds(limit).count())) > 0;
  }

  // Everything the service sends until it closes the connection, or none when it has not closed
  // it by the deadline.
  std::optional<std::string> read_until_closed(std::chrono::steady_clock::time_point deadline) {
    std::string got;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 200) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return got;
      got.append(buffer, std::size_t(n));
    }
    return std::nullopt;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// The status of a raw reply ("HTTP/1.1 429 ..."), 0 when there is none.
int status_of(const std::string& reply) {
  return reply.starts_with("HTTP/1.1 ") && reply.size() >= 12 ? std::atoi(reply.substr(9, 3).c_str()) : 0;
}

std::string body_of(const std::string& reply) {
  auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

std::string json_request(const std::string& method, const std::string& path, const std::string& body) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// `count` connections, each with the request that `request` gives for its number sent.
std::vector<RawConnection> open_connections(const AccountServiceProcess& service, int count,
                                            const std::function<std::string(int)>& request) {
  std::vector<RawConnection> connections;
  for (int i = 0; i < count; ++i) {
    connections.emplace_back(service.port());
    EXPECT_TRUE(connections.back().connected() && connections.back().send(request(i))) << i;
  }
  return connections;
}

// A cheap call beside the load is answered (the bound only catches a service that makes it wait for the load).
void expect_me_answered(const AccountServiceProcess& service, const TestAccount& who) {
  auto http = service.client();
  http.set_read_timeout(10s);
  auto me = http.Get("/me", {{"Authorization", "Bearer " + who.token}});
  EXPECT_TRUE(me && me->status == 200) << (me ? me->body : httplib::to_string(me.error()));
}

TEST(AccountServiceLoad, TricklingClientsNeitherStopOthersNorKeepTheirConnections) {
  AccountServiceProcess service;
  TestAccount ada = service.register_account("Ada", "ada@example.test");

  // Far more clients than the machine has cores, each sending a header that never ends, a byte a second.
  std::vector<RawConnection> slow =
      open_connections(service, 50, [](int) { return "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "; });
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    while (!done) {
      for (RawConnection& connection : slow) connection.send("a");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });

  // Someone else is answered meanwhile.
  expect_me_answered(service, ada);

  // And the service gives up on each slow client although it keeps sending.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (RawConnection& connection : slow) EXPECT_TRUE(connection.read_until_closed(deadline).has_value());
  done = true;
  trickle.join();
  EXPECT_TRUE(Api(service).get("/me", ada.token).success());
}

TEST(AccountServiceLoad, JsonBombsAreRefusedBeforeTheyAreBuilt) {
  AccountServiceProcess service;
  Api api(service);
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  std::string many_values = "[0";
  for (int i = 0; i < 20000; ++i) many_values += ",0";
  many_values += "]";
  const std::string login = R"({"email": "nobody@example.test", "password": "wrong password", "extra": )";
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {login + nested(200000, "[", "]") + "}", 400, "The request body is nested too deeply."},
      {login + nested(5000, "{\"a\":", "}") + "}", 400, "The request body is nested too deeply."},
      {login + nested(64, "[", "]") + "}", 400, "The request body is nested too deeply."},
      {login + many_values + "}", 413, "The request body has too many values."},
      // Within the limits the call goes on as usual.
      {login + nested(62, "[", "]") + "}", 401, "Invalid email or password."},
      {login + many_values.substr(0, 2 * 9000) + "]}", 401, "Invalid email or password."},
  };
  for (const Case& c : cases) {
    Reply reply = api.call("POST", "/auth/login", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 120);
    EXPECT_FALSE(reply.success());
    EXPECT_EQ(reply.message(), c.message) << c.body.substr(0, 120);
  }
}

TEST(AccountServiceLoad, AvatarsLargerThanAnAvatarNeedsAreRefusedByTheirHeader) {
  AccountServiceProcess service;
  Api api(service);
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  const std::string kTooLarge = "The avatar must not be larger than 4096 × 4096 pixels.";
  const std::string kNotAPicture = "The avatar must be a file of type: jpeg, png, gif, webp.";
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"PNG 20000 x 20000", images::png(20000, 20000), kTooLarge},
      {"PNG 4097 x 16", images::png(4097, 16), kTooLarge},
      {"PNG 16 x 4097", images::png(16, 4097), kTooLarge},
      {"PNG 4096 x 4096", images::png(4096, 4096), ""},
      {"PNG 0 x 10", images::png(0, 10), kNotAPicture},
      {"PNG cut in its header", images::png(10, 10).substr(0, 20), kNotAPicture},
      {"JPEG 5000 x 10", images::jpeg(5000, 10), kTooLarge},
      {"JPEG 10 x 60000", images::jpeg(10, 60000), kTooLarge},
      {"JPEG 4096 x 100", images::jpeg(4096, 100), ""},
      {"JPEG without a frame", images::jpeg(10, 10).substr(0, 22), kNotAPicture},
      {"GIF screen 9000 x 10", images::gif(9000, 10, 10, 10), kTooLarge},
      {"GIF frame wider than its screen", images::gif(100, 100, 9000, 10), kTooLarge},
      {"GIF frame placed far out", images::gif(100, 100, 50, 50, 0, 4090), kTooLarge},
      {"GIF 100 x 100", images::gif(100, 100, 100, 100), ""},
      {"WebP lossy 16000 x 10", images::webp_lossy(16000, 10), kTooLarge},
      {"WebP lossless 16384 x 16384", images::webp_lossless(16384, 16384), kTooLarge},
      {"WebP extended 5000 x 5000", images::webp_extended(5000, 5000), kTooLarge},
      {"WebP extended 300 x 200", images::webp_extended(300, 200), ""},
  };
  for (const Case& c : cases) {
    Reply reply = api.upload_avatar(ada.token, c.bytes);
    if (c.refusal.empty()) {
      EXPECT_EQ(reply.status, 200) << c.what << ": " << reply;
    } else {
      EXPECT_EQ(reply.status, 422) << c.what << ": " << reply;
      EXPECT_EQ(reply.message(), c.refusal) << c.what;
    }
  }
}

TEST(AccountServiceLoad, ASignInFloodLeavesTheOtherCallsAnswered) {
  AccountServiceProcess service;
  TestAccount ada = service.register_account("Ada", "ada@example.test");

  // Hundreds of sign-ins at once, for addresses that have no account.
  std::vector<RawConnection> flood = open_connections(service, 400, [](int i) {
    json body{{"email", "nobody" + std::to_string(i) + "@example.test"}, {"password", "wrong password"}};
    return json_request("POST", "/auth/login", body.dump());
  });
  expect_me_answered(service, ada);

  // Sign-ins beyond what can be hashed at once are told to come back (unknown addresses are
  // hashed like known ones); none is lost or fails otherwise.
  std::map<std::string, int> answers;
  auto deadline = std::chrono::steady_clock::now() + 180s;
  for (RawConnection& connection : flood) {
    auto reply = connection.read_until_closed(deadline);
    ASSERT_TRUE(reply.has_value());
    json envelope = json::parse(body_of(*reply), nullptr, false);
    std::string message = envelope.is_object() ? envelope.value("message", "") : "";
    ++answers[std::to_string(status_of(*reply)) + " " + message];
  }
  EXPECT_GT(answers["429 Too many sign-in attempts at once. Please try again shortly."], 0);
  for (const auto& [answer, count] : answers)
    EXPECT_TRUE(answer.starts_with("401 Invalid email or password.") || answer.starts_with("429 Too many sign-in attempts"))
        << answer << " × " << count;
  EXPECT_TRUE(Api(service).get("/me", ada.token).success());
}

TEST(AccountServiceLoad, RepeatedSignInFailuresAreRefusedForAWhile) {
  AccountServiceProcess service;
  Api api(service);
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  TestAccount bob = service.register_account("Bob", "bob@example.test");
  auto log_in = [&](const std::string& email, const std::string& password) {
    return api.post("/auth/login", {{"email", email}, {"password", password}});
  };

  // A few wrong guesses are answered as such; then even the right password has to wait.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log_in("ada@example.test", "guess " + std::to_string(i)).status, 401) << i;
  for (const char* email : {"ada@example.test", "ADA@example.test"}) {
    Reply refused = log_in(email, ada.password);
    EXPECT_EQ(refused.status, 429) << email;
    EXPECT_FALSE(refused.success());
    EXPECT_TRUE(refused.message().starts_with("Too many sign-in attempts. Please try again in ")) << refused;
    auto retry = refused.headers.find("Retry-After");
    ASSERT_NE(retry, refused.headers.end());
    EXPECT_GE(std::stoi(retry->second), 1);
  }
  // Another account is not held up by them.
  EXPECT_TRUE(log_in("bob@example.test", bob.password).success());

  // Many guesses from one client over many addresses stop that client.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(log_in("guess" + std::to_string(i) + "@example.test", "guess").status, 401) << i;
  Reply stopped = log_in("bob@example.test", bob.password);
  EXPECT_EQ(stopped.status, 429);
  EXPECT_TRUE(stopped.message().starts_with("Too many sign-in attempts. Please try again in ")) << stopped;
  // Signed-in calls go on.
  EXPECT_TRUE(api.get("/me", ada.token).success());
}

TEST(AccountServiceLoad, BodiesMustBeSentAsJson) {
  AccountServiceProcess service;
  const json registration{{"name", "Cross Site"},
                          {"email", "cross@example.test"},
                          {"password", "12345678"},
                          {"password_confirmation", "12345678"}};
  auto post = [&](const std::string& path, const std::optional<std::string>& type, const std::string& body) {
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.body = body;
    req.set_header("Accept", "application/json");
    if (type) req.set_header("Content-Type", *type);
    return reply_of(service.client().send(req), "POST " + path);
  };
  // What a page of another site can send without asking first, and no type at all.
  for (const std::optional<std::string>& type : {std::optional<std::string>("text/plain"),
                                                 std::optional<std::string>("text/plain; charset=utf-8"),
                                                 std::optional<std::string>("application/x-www-form-urlencoded"),
                                                 std::optional<std::string>()}) {
    for (const char* path : {"/auth/register", "/auth/login"}) {
      Reply reply = post(path, type, registration.dump());
      EXPECT_EQ(reply.status, 415) << path << " " << type.value_or("(none)");
      EXPECT_FALSE(reply.success());
      EXPECT_EQ(reply.message(), "The request body must be sent as application/json.") << path;
    }
  }
  // None of them made the account; JSON, with or without a charset, does.
  Reply created = post("/auth/register", "Application/JSON; charset=utf-8", registration.dump());
  EXPECT_EQ(created.status, 201) << created;
  Reply signed_in = post("/auth/login", "application/json", registration.dump());
  EXPECT_EQ(signed_in.status, 200) << signed_in;

  // Signed-in calls too.
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  httplib::Request req;
  req.method = "PUT";
  req.path = "/profile";
  req.body = R"({"name": "Mallory"})";
  req.set_header("Authorization", "Bearer " + ada.token);
  req.set_header("Content-Type", "text/plain");
  auto res = service.client().send(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 415);
  EXPECT_EQ(Api(service).get("/me", ada.token).data()["name"], "Ada");
}

TEST(AccountServiceLoad, UsageNumbersAreBoundedSoTheSumsHold) {
  AccountServiceProcess service;
  Api api(service);
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  auto record = [](std::int64_t words, std::int64_t characters, std::int64_t processing) {
    return json{{"session_uuid", "s-1"},       {"word_count", words},        {"character_count", characters},
                {"processing_ms", processing}, {"whisper_model", "BaseEn"},  {"injection_mode", "paste"},
                {"language", "en"},            {"enhancement_used", false}};
  };
  // The largest numbers a dictation can have, twice.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(api.post("/usage", record(999999, 9999999, 86399999), ada.token).status, 201);

  struct Case {
    json body;
    std::string message;
  };
  const Case refused[] = {
      {record(1000000, 1, 1), "The word count must not be greater than 999999."},
      {record(INT64_MAX, 1, 1), "The word count must not be greater than 999999."},
      {record(1, 10000000, 1), "The character count must not be greater than 9999999."},
      {record(1, 1, 86400000), "The processing ms must not be greater than 86399999."},
      {record(1, 1, INT64_MAX), "The processing ms must not be greater than 86399999."},
  };
  for (const Case& c : refused) {
    Reply reply = api.post("/usage", c.body, ada.token);
    EXPECT_EQ(reply.status, 422) << c.body;
    EXPECT_EQ(reply.message(), c.message);
  }
  Reply sort = api.post("/agent/profiles", {{"name", "Far"}, {"instruction", "Far away."}, {"sort_order", INT64_MAX}},
                        ada.token);
  EXPECT_EQ(sort.status, 422);
  EXPECT_EQ(sort.message(), "The sort order must be between -1000000 and 1000000.");

  // The sums are the sums, and the readers of them answer.
  Reply stats = api.get("/usage/stats?period=week", ada.token);
  ASSERT_TRUE(stats.success()) << stats;
  EXPECT_EQ(stats.data()["totals"]["words"], 1999998);
  EXPECT_EQ(stats.data()["totals"]["processing_ms"], 172799998);
  EXPECT_EQ(stats.data()["totals"]["entries"], 2);
  Reply summary = api.get("/account/summary", ada.token);
  ASSERT_TRUE(summary.success()) << summary;
  EXPECT_EQ(summary.data()["usage_this_month"]["words"], 1999998);
}

// A first run of the service in `data` that stores one account's avatar and stops cleanly; the
// picture's file name ("" after a failure when none was stored).
std::string store_one_avatar(const fs::path& data) {
  AccountServiceProcess service(data, {});
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  std::string url = Api(service).store_avatar(ada.token, images::png(32, 32));
  EXPECT_EQ(service.stop(), 0);
  return url.empty() ? url : url.substr(url.rfind('/') + 1);
}

TEST(AccountServiceStart, AvatarFilesNoAccountNamesAreRemoved) {
  TempDir data("voxalune-account-orphans");
  const std::string kept = store_one_avatar(data.path());
  ASSERT_FALSE(kept.empty());
  // What an upload cut short by a kill leaves: a written part, and a picture renamed into place
  // whose account was never updated.
  const fs::path avatars = data.path() / "avatars";
  const std::string orphans[] = {"0123456789abcdef0123456789abcdef.png.part", "fedcba9876543210fedcba9876543210.gif"};
  for (const std::string& name : orphans) std::ofstream(avatars / name) << images::gif(1, 1, 1, 1);

  AccountServiceProcess service(data.path(), {});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(avatars)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{kept});
  auto picture = service.client().Get("/avatars/" + kept);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
}

// Accounts, token digests and pictures are readable by the service's owner only, and a data
// folder left open by an earlier version is tightened at the next start.
TEST(AccountServiceStart, ItsFilesAreForItsOwnerOnly) {
  TempDir data("voxalune-account-modes");
  fs::permissions(data.path(), fs::perms(0755));
  fs::create_directories(data.path() / "avatars");
  fs::permissions(data.path() / "avatars", fs::perms(0755));
  const std::string picture = store_one_avatar(data.path());
  ASSERT_FALSE(picture.empty());
  auto mode = [](const fs::path& path) { return unsigned(fs::status(path).permissions() & fs::perms::all); };
  EXPECT_EQ(mode(data.path()), 0700u);
  EXPECT_EQ(mode(data.path() / "avatars"), 0700u);
  EXPECT_EQ(mode(data.path() / "avatars" / picture), 0600u);
  for (const auto& entry : fs::directory_iterator(data.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
  }
}

// The service's child process (this test starts one at a time).
pid_t service_pid() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    pid_t parent = 0;
    if (!(stat >> pid >> name >> state >> parent) || parent != ::getpid()) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == fs::path(kAccountServiceProgram)) return std::stoi(pid);
  }
  return -1;
}

// The TCP_NODELAY setting of the service's end of the connection from `client_port`, read
// through a copy of the service's own descriptor; none when that end is not (or no longer) there.
std::optional<int> service_side_nodelay(pid_t pid, int client_port) {
  int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return std::nullopt;
  std::optional<int> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error)) {
    int fd = int(::syscall(SYS_pidfd_getfd, pidfd, std::stoi(entry.path().filename().string()), 0));
    if (fd < 0) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int on = 0;
    socklen_t size = sizeof on;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == client_port && ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0)
      found = on;
    ::close(fd);
  }
  ::close(pidfd);
  return found;
}

TEST(AccountServiceStart, RepliesLeaveWithoutDelayAndTheListenQueueIsTheSystemsMaximum) {
  AccountServiceProcess service;
  pid_t pid = service_pid();
  ASSERT_GT(pid, 0);

  // A kept-alive connection after one whole request, while the next one is on its way: the
  // service has taken it up by then.
  std::optional<int> nodelay;
  for (int attempt = 0; attempt < 5 && !nodelay; ++attempt) {
    RawConnection connection(service.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send("GET /app/models HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /app/models HTTP/1.1\r\n"));
    ASSERT_TRUE(connection.wait_for_reply(30s));
    nodelay = service_side_nodelay(pid, connection.local_port());
  }
  ASSERT_TRUE(nodelay.has_value()) << "the service's end of the connection was not found";
  EXPECT_NE(*nodelay, 0);

  int maximum = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> maximum;
  std::string command = "ss -Hltn 'sport = :" + std::to_string(service.port()) + "'";
  std::FILE* ss = ::popen(command.c_str(), "r");
  ASSERT_NE(ss, nullptr);
  char state[32] = {}, queued[32] = {}, backlog[32] = {};
  int fields = std::fscanf(ss, "%31s %31s %31s", state, queued, backlog);
  ::pclose(ss);
  ASSERT_EQ(fields, 3) << command;
  EXPECT_EQ(std::atoi(backlog), maximum) << command;
}

TEST(AccountServiceStart, EachLogLineIsWrittenOnce) {
  TempDir scratch("voxalune-account-log");
  const fs::path err = scratch.path() / "stderr";
  ScopedEnv level("SPDLOG_LEVEL", "info");
  std::optional<AccountServiceProcess> service;
  {
    // The service's standard error is ours while it starts.
    std::fflush(stderr);
    int saved = ::dup(STDERR_FILENO);
    int file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    service.emplace();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  EXPECT_EQ(service->stop(), 0);
  std::ifstream in(err);
  std::string line;
  int listening = 0;
  while (std::getline(in, line)) listening += line.find("listening on http://127.0.0.1:") != std::string::npos;
  EXPECT_EQ(listening, 1);
}

}  // namespace
}  // namespace voxalune::testing
