#pragma once
// A microphone that speaks in real time: the ALSA default PCM is the file plugin reading a FIFO,
// and a thread of the test writes a clip into it at 16 kHz (then silence), one 20 ms piece at a
// time. Every capture that opens the device hears the clip from its start. Without the pacing
// the file plugin delivers hours of audio per second.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
  static constexpr std::size_t kPiece = 320;  // 20 ms

  void run() {
    while (!stop_) {
      // A capture opens the FIFO for reading when it starts; until then there is nobody to feed.
      int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      ::fcntl(fd, F_SETFL, 0);
      ++openings_;
      feed(fd);
      ::close(fd);
    }
  }

  // The clip from its start, then silence, until the reader goes away.
  void feed(int fd) {
    const std::vector<std::int16_t> silence(kPiece, 0);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t at = 0; !stop_; at += kPiece) {
      const std::int16_t* piece = at < clip_.size() ? clip_.data() + at : silence.data();
      const std::size_t count = at < clip_.size() ? std::min(kPiece, clip_.size() - at) : kPiece;
      if (::write(fd, piece, count * sizeof(std::int16_t)) < 0) return;
      next += std::chrono::microseconds(count * 1000000 / 16000);
      std::this_thread::sleep_until(next);
    }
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
