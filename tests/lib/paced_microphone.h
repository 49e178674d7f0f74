#pragma once
// A microphone that speaks in real time: the ALSA default PCM is the file plugin reading a FIFO,
// and a thread of the test writes a clip into it at 16 kHz (then silence), 100 ms at a time.
// Every capture that opens the device hears the clip from its start.
//
// The file plugin has no clock of its own: its null slave hands over as much as is asked at
// once, and the plugin replaces that with one read of the FIFO. The capture asks for its whole
// 100 ms ring each time, so a read that finds less than a ring in the FIFO leaves the rest as
// the slave's silence. The clip therefore goes in whole rings, each in one write (a pipe takes
// a write of up to PIPE_BUF bytes whole), one ring per 100 ms: the reads wait for the writes,
// and the capture runs at the clip's own pace.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/alsa_mic.h"

namespace voxalune::test {

class PacedMicrophone {
 public:
  // The clip: 16-bit mono samples at 16 kHz. dir holds the FIFO and the ALSA configuration.
  PacedMicrophone(const std::filesystem::path& dir, std::vector<std::int16_t> clip)
      : fifo_(dir / "mic.fifo"), clip_(std::move(clip)) {
    ::signal(SIGPIPE, SIG_IGN);  // a capture that ends closes the reading side
    ::mkfifo(fifo_.c_str(), 0600);
    // The clip ends on a whole ring: silence fills its last one.
    clip_.resize((clip_.size() + kRing - 1) / kRing * kRing, 0);
    use_alsa_config(dir / "alsa.conf",
                    "pcm.micfile { type file slave { pcm \"null\" } file \"/dev/null\" infile \"" + fifo_.string() +
                        "\" format \"raw\" }\n"
                        "pcm.!default { type plug slave { pcm \"micfile\" format S16_LE rate 16000 channels 1 } "
                        "hint { show on description \"Test microphone\" } }\n");
    thread_ = std::thread([this] { run(); });
  }
  ~PacedMicrophone() {
    stop_ = true;
    thread_.join();
  }
  PacedMicrophone(const PacedMicrophone&) = delete;
  PacedMicrophone& operator=(const PacedMicrophone&) = delete;

  // How many captures have opened the device so far.
  int openings() const { return openings_; }

 private:
  static constexpr std::size_t kRing = 1600;  // 100 ms: the capture's ring, the file plugin's read
  static_assert(kRing * sizeof(std::int16_t) <= PIPE_BUF, "a ring must reach the reader in one piece");
  static constexpr auto kRingTime = std::chrono::milliseconds(100);
  static constexpr int kStopCheckMs = 20;  // how often a wait looks at stop_

  void run() {
    while (!stop_) {
      // A capture opens the FIFO for reading when it starts; until then there is nobody to feed.
      int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      ++openings_;
      feed(fd);
      ::close(fd);
    }
  }

  // The clip from its start, then silence, until the reader goes away.
  void feed(int fd) {
    const std::vector<std::int16_t> silence(kRing, 0);
    auto due = std::chrono::steady_clock::now();
    for (std::size_t at = 0; !stop_; at += kRing) {
      const std::int16_t* ring = at < clip_.size() ? clip_.data() + at : silence.data();
      if (!write_ring(fd, ring)) return;
      due += kRingTime;
      if (!wait_until(fd, due)) return;
    }
  }

  // One ring, whole; false once the reader has gone (or the test ends).
  bool write_ring(int fd, const std::int16_t* ring) {
    while (!stop_) {
      if (::write(fd, ring, kRing * sizeof(std::int16_t)) >= 0) return true;
      if (errno != EAGAIN && errno != EINTR) return false;
      // A reader that has stopped reading: wait for room, or for it to go away.
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, kStopCheckMs) > 0 && (room.revents & (POLLERR | POLLHUP))) return false;
    }
    return false;
  }

  // Until the next ring is due; false as soon as the reader closes the FIFO (so that the next
  // capture starts the clip afresh) or the test ends.
  bool wait_until(int fd, std::chrono::steady_clock::time_point due) {
    while (!stop_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd gone{fd, 0, 0};  // a FIFO's writing end reports POLLERR once no reader is left
      if (::poll(&gone, 1, static_cast<int>(std::min<long long>(left.count() + 1, kStopCheckMs))) > 0) return false;
    }
    return false;
  }

  std::filesystem::path fifo_;
  std::vector<std::int16_t> clip_;
  std::atomic<bool> stop_{false};
  std::atomic<int> openings_{0};
  std::thread thread_;
};

// jfk.mp3 of the whisper.cpp tree as 16 kHz mono samples (ffmpeg decodes it into dir).
inline std::vector<std::int16_t> jfk_clip(const std::filesystem::path& dir) {
  if (!decode_jfk(dir / "jfk.raw", "s16le", 1, 16000)) return {};
  return read_raw<std::int16_t>(dir / "jfk.raw");
}

}  // namespace voxalune::test
