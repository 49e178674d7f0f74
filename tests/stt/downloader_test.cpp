/*
 * Runs download_model against small servers on the loopback address and checks four things: the
 * stored bytes, the progress values sent on the channel, the error text and what is left in the
 * folder. The fixture gives each test an empty folder and a running HTTP server whose routes stand
 * for one kind of answer each. The call returns when the download has ended, so tests look at the
 * files and drain the channel straight afterwards. Raw and TLS servers supply the failures that an
 * ordinary HTTP route can't produce.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>

#include "loopback.h"
#include "stt/downloader.h"
#include "support/temp_dir.h"

namespace voxalune::stt {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::RawServer;

using voxalune::testing::read_file;

// Takes what is queued without waiting, so the result is complete only once the sender has
// finished. The values are consumed: a second call on the same channel would not see them again.
std::vector<double> drain(const std::shared_ptr<Channel<double>>& channel) {
  std::vector<double> values;
  while (auto value = channel->try_receive()) values.push_back(*value);
  return values;
}

// 3145745 bytes, an odd number, so blocks of any even size leave a partial last one.
const std::string kBig(3 * 1024 * 1024 + 17, 'm');

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests apart when several test processes run at once.
    dir = fs::temp_directory_path() / ("voxalune-dl-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kBig, "application/octet-stream");
    });
    server.server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789", "application/octet-stream");
    });
    server.server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Length", "0");
    });
    // Sent chunked, so no length is announced. The provider is called with offsets 0, 1024, 2048
    // and 3072, writing 1024 bytes each time, and ends the body at 4096.
    server.server.Get("/unannounced", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 4096) {
          sink.done();
          return true;
        }
        std::string block(1024, 'u');
        sink.write(block.data(), block.size());
        return true;
      });
    });
    // The target URL is built when the request arrives, not while the routes are being set up.
    server.server.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server.url("/small"));
    });
    server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    });
    // Comes last so that the routes are in place before the first request can arrive.
    server.start();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Nothing but the expected files: no part file is ever left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // Subfolders are listed as well as files, so a stray folder would also break a comparison.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  LoopbackServer server;
};

// A TLS server on 127.0.0.1 whose certificate, made for this test, nobody trusts.
class UntrustedTlsServer {
 public:
  explicit UntrustedTlsServer(const fs::path& dir) {
    fs::create_directories(dir);
    const auto cert = dir / "cert.pem";
    const auto key = dir / "key.pem";
    // The key has no passphrase, so the server can load it unattended. The certificate names the
    // very address that is requested, which leaves missing trust, not a wrong host name, as the
    // reason for refusal.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                             cert.string() + "' >/dev/null 2>&1";
    // Also false when openssl can't be run. server_ then stays null, which made() and the
    // destructor both check.
    made_ = std::system(make.c_str()) == 0;
    if (!made_) return;
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    server_->Get("/model.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 't'), "application/octet-stream");
    });
    // Binding before the thread starts means the port is known by the time url() is used.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UntrustedTlsServer() {
    if (!server_) return;
    server_->stop();
    // The thread must be joined here, since destroying a joinable std::thread ends the program.
    thread_.join();
  }
  bool made() const { return made_ && server_ && server_->is_valid(); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  bool made_ = false;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(DownloaderTest, StoresTheBodyAndEndsProgressAtExactly100) {
  auto channel = Channel<double>::make(0);
  auto done = download_model(server.url("/big"), dir / "model.bin", channel);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(dir / "model.bin"), kBig);
  EXPECT_TRUE(channel->closed());
  auto values = drain(channel);
  // Also guards values.back() below, which needs a non-empty vector.
  ASSERT_GT(values.size(), 1u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.back(), 100.0);
  EXPECT_EQ(entries(), std::vector<std::string>{"model.bin"});
}

TEST_F(DownloaderTest, ProgressOnlyWithAnAnnouncedLengthAboveZero) {
  struct Case {
    const char* path;
    std::string body;
    std::vector<double> progress;
  };
  const Case cases[] = {
      {"/small", "0123456789", {100.0}},  // one chunk, one value
      {"/empty", "", {}},
      {"/unannounced", std::string(4096, 'u'), {}},
  };
  for (const auto& c : cases) {
    auto channel = Channel<double>::make(0);
    // Skips the leading slash: "/small" gives sub/deeper/small.bin. Neither folder exists at
    // first, so the download has to create them.
    const auto destination = dir / "sub" / "deeper" / (std::string(c.path + 1) + ".bin");
    auto done = download_model(server.url(c.path), destination, channel);
    ASSERT_TRUE(done) << c.path << ": " << done.error();
    EXPECT_TRUE(fs::exists(destination)) << c.path;
    EXPECT_EQ(read_file(destination), c.body) << c.path;
    EXPECT_EQ(drain(channel), c.progress) << c.path;
  }
}

TEST_F(DownloaderTest, FailuresLeaveNoFileAndKeepAnOldOne) {
  std::ofstream(dir / "kept.bin") << "previous";
  // Announces 100000 bytes but sends 40000, so the transfer breaks off partway through the body.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(40000, 'c'));
  struct Case {
    std::string url;
    const char* destination;
    const char* error_part;
  };
  // "onnect" leaves out the first letter so that it matches in either case.
  const Case cases[] = {
      {server.url("/missing"), "missing.bin", "404"},
      {cut.url("/cut"), "cut.bin", "transfer closed"},
      {cut.url("/cut"), "kept.bin", "transfer closed"},
      {"", "empty-url.bin", "URL using bad/illegal format or missing URL"},
      {"http://127.0.0.1:1/refused", "refused.bin", "onnect"},
  };
  for (const auto& c : cases) {
    auto done = download_model(c.url, dir / c.destination, Channel<double>::make(100));
    ASSERT_FALSE(done) << c.url;
    EXPECT_FALSE(done.error().empty());
    EXPECT_NE(done.error().find(c.error_part), std::string::npos) << done.error();
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"kept.bin"});
  EXPECT_EQ(read_file(dir / "kept.bin"), "previous");
}

TEST_F(DownloaderTest, AnUntrustedCertificateFailsWithTheClientsTextAndNoFile) {
  UntrustedTlsServer tls(dir / "tls");
  ASSERT_TRUE(tls.made());
  auto done = download_model(tls.url("/model.bin"), dir / "models" / "model.bin", Channel<double>::make(100));
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("SSL"), std::string::npos) << done.error();
  EXPECT_FALSE(fs::exists(dir / "models" / "model.bin"));
  // is_empty throws if the folder is absent, so this also requires that it was created before the
  // failure.
  EXPECT_TRUE(fs::is_empty(dir / "models"));
}

TEST_F(DownloaderTest, ARedirectLeadsToTheFile) {
  auto channel = Channel<double>::make(0);
  ASSERT_TRUE(download_model(server.url("/moved"), dir / "moved.bin", channel));
  EXPECT_EQ(read_file(dir / "moved.bin"), "0123456789");
  EXPECT_EQ(drain(channel), std::vector<double>{100.0});
}

TEST_F(DownloaderTest, PartFilesOfKilledDownloadsAreRemoved) {
  // A process that has ended, and one that still runs (this one's parent).
  const pid_t child = fork();
  // _exit keeps the forked copy from running the test program's exit handlers.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is reaped, an ended child remains as a zombie and its pid still counts as existing.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = ".model.bin.part-" + std::to_string(child) + "-0";
  const std::string alive = ".model.bin.part-" + std::to_string(getppid()) + "-3";
  // Same dead process but another destination: this one must survive.
  const std::string other = ".other.bin.part-" + std::to_string(child) + "-0";
  for (const auto& name : {dead, alive, other}) std::ofstream(dir / name) << "half a model";

  ASSERT_TRUE(download_model(server.url("/small"), dir / "model.bin", nullptr));
  auto expected = std::vector<std::string>{alive, "model.bin", other};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
}

TEST_F(DownloaderTest, SlowConsumerLosesNothingAndGoneConsumerIsHarmless) {
  auto channel = Channel<double>::make(100);
  std::vector<double> received;
  // The loop ends only when receive() yields nothing, so the join below relies on the download
  // closing the channel.
  std::thread consumer([&] {
    while (auto value = channel->receive()) {
      received.push_back(*value);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(download_model(server.url("/big"), dir / "slow.bin", channel));
  consumer.join();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), 100.0);
  EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));

  auto gone = Channel<double>::make(1);
  // Closed before the download starts, as if the receiver had already left; the file must still
  // arrive whole.
  gone->close();
  ASSERT_TRUE(download_model(server.url("/big"), dir / "gone.bin", gone));
  EXPECT_EQ(read_file(dir / "gone.bin"), kBig);
}

// The three threads share one process id, so the pid alone can't keep their part files apart.
TEST_F(DownloaderTest, ConcurrentDownloadsOfOneDestinationStayWhole) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] { EXPECT_TRUE(download_model(server.url("/big"), dir / "same.bin", nullptr)); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(read_file(dir / "same.bin"), kBig);
  EXPECT_EQ(entries(), std::vector<std::string>{"same.bin"});
}

}  // namespace
}  // namespace voxalune::stt
