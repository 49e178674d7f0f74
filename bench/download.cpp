// Model download over loopback: stt::download_model streaming a body of several hundred MB
// into the models directory with a progress consumer, against a bare read of the same body
// with the HTTP client that stores nothing: the downloader's overhead (part file, fsync, rename,
// progress values) as a ratio. Also the number of progress values one download sends.
//   bench_download [--mb N] [--reps N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "net/http.h"
#include "stt/downloader.h"
#include "util/channel.h"

// links: voxalune_stt voxalune_net

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 512;
  int reps = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--mb") mb = std::stoul(argv[i + 1]);
    if (flag == "--reps") reps = std::stoi(argv[i + 1]);
  }
  const std::string body(mb * 1024 * 1024, 'm');
  voxalune::testing::LoopbackServer server;
  server.server.Get("/model.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(body.data() + offset, std::min<size_t>(length, 1 << 20));
                               return true;
                             });
  });
  server.start();
  const auto dir = std::filesystem::temp_directory_path() / ("voxalune-bench-download-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  std::vector<double> bare, download;
  std::size_t values = 0;
  for (int rep = 0; rep < reps; ++rep) {
    auto start = Clock::now();
    std::size_t received = 0;
    auto read = voxalune::net::fetch_stream({"GET", server.url("/model.bin"), {}, ""},
                                            {nullptr, [&](std::string_view chunk) {
                                               received += chunk.size();
                                               return true;
                                             }});
    bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!read || received != body.size()) return std::fprintf(stderr, "bare read failed\n"), 1;

    auto channel = voxalune::Channel<double>::make(100);
    std::size_t got = 0;
    std::thread consumer([&] {
      while (channel->receive()) ++got;
    });
    start = Clock::now();
    auto done = voxalune::stt::download_model(server.url("/model.bin"), dir / "model.bin", channel);
    consumer.join();
    download.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!done) return std::fprintf(stderr, "download failed: %s\n", done.error().c_str()), 1;
    values = got;
    std::filesystem::remove(dir / "model.bin");
  }
  std::filesystem::remove_all(dir);

  const double mib = static_cast<double>(mb);
  std::printf("body %zu MiB, %d reps (medians)\n", mb, reps);
  std::printf("bare read      %.3f s  %.0f MiB/s\n", median(bare), mib / median(bare));
  std::printf("download_model %.3f s  %.0f MiB/s  (%.2fx the bare read)\n", median(download), mib / median(download),
              median(download) / median(bare));
  std::printf("progress values per download: %zu (%.1f per MiB)\n", values, static_cast<double>(values) / mib);
  return 0;
}
