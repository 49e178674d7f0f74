#include "sounds/beep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/atomic_file.h"
#include "util/utf8.h"

namespace voxalune::sounds {
namespace {

constexpr std::uint32_t kSampleRate = 44'100;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(tag[k]));
}

// A canonical 16-bit mono PCM file: a sine that rises linearly over 3 ms while an exponential
// decay by e^-decay runs over the whole sound.
std::vector<std::uint8_t> make_tone(double seconds, double frequency, double peak, double decay) {
  const auto n = static_cast<std::uint32_t>(seconds * kSampleRate);
  const std::uint32_t data_size = 2 * n;
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_size);
  put_tag(out, "RIFF");
  put_u32(out, 36 + data_size);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, kSampleRate);
  put_u32(out, kSampleRate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_size);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double value = 32767.0 * peak * std::min(t / 0.003, 1.0) * std::exp(-decay * i / n) *
                         std::sin(2.0 * std::numbers::pi * frequency * t);
    put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  return out;
}

// An empty TMPDIR counts as unset, so the files never land in the working directory.
std::filesystem::path temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

// What stands at a beep's path.
enum class Found { Nothing, Ours, Other };

// Looks at the path without following a link: ours only when it is a regular file of this
// user's that holds exactly the sound. O_NONBLOCK keeps a planted FIFO from stalling the open.
Found look_at(const std::filesystem::path& path, std::span<const std::uint8_t> wav) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Found::Nothing : Found::Other;
  struct stat info {};
  bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
              static_cast<std::uint64_t>(info.st_size) == wav.size();
  if (ours) {
    std::vector<std::uint8_t> held(wav.size() + 1);
    std::size_t got = 0;
    while (got < held.size()) {
      const ssize_t n = ::read(fd, held.data() + got, held.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ours = got == wav.size() && std::equal(wav.begin(), wav.end(), held.begin());
  }
  ::close(fd);
  return ours ? Found::Ours : Found::Other;
}

// A fresh file of the sound under a unique name of our own, removed when the object goes.
class OwnCopy {
 public:
  OwnCopy(const std::filesystem::path& dir, std::string_view kind, std::span<const std::uint8_t> wav) {
    std::string name = (dir / ("voxalune-beep-" + std::string(kind) + "-XXXXXX.wav")).native();
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return;
    path_ = name;
    std::size_t done = 0;
    while (done < wav.size()) {
      const ssize_t n = ::write(fd, wav.data() + done, wav.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    written_ = ::close(fd) == 0 && done == wav.size();
  }
  OwnCopy(const OwnCopy&) = delete;
  OwnCopy& operator=(const OwnCopy&) = delete;
  ~OwnCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // The file's path, or nothing when it could not be written.
  std::optional<std::filesystem::path> path() const { return written_ ? std::optional(path_) : std::nullopt; }

 private:
  std::filesystem::path path_;
  bool written_ = false;
};

}  // namespace

std::span<const std::uint8_t> start_wav() {
  static const std::vector<std::uint8_t> wav = make_tone(0.055, 880.0, 0.35, 9.0);
  return wav;
}

std::span<const std::uint8_t> stop_wav() {
  static const std::vector<std::uint8_t> wav = make_tone(0.045, 660.0, 0.28, 10.0);
  return wav;
}

std::optional<std::span<const std::uint8_t>> sound_for(std::string_view kind) {
  if (kind == "start") return start_wav();
  if (kind == "stop") return stop_wav();
  return std::nullopt;
}

std::filesystem::path beep_path(std::string_view kind) {
  return temp_dir() / ("voxalune-beep-" + std::string(kind) + ".wav");
}

void play_impl(std::string_view kind, std::span<const std::uint8_t> wav, const PlayerRunner& run) {
  // The temporary file's path.
  std::filesystem::path path = beep_path(kind);

  // Write it when nothing is there. The new file is created exclusively under a fresh name
  // and renamed into place, so no player sees a half-written file. Whatever else stands
  // there (a link, a FIFO, another user's file, other bytes) is left alone and never
  // played: this beep plays from a fresh copy of its own instead.
  std::optional<OwnCopy> copy;
  const std::string_view bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
  switch (look_at(path, wav)) {
    case Found::Ours:
      break;
    case Found::Nothing:
      if (!files::replace_file(path, bytes)) return;
      break;
    case Found::Other:
      copy.emplace(path.parent_path(), kind, wav);
      if (!copy->path()) return;
      path = *copy->path();
      break;
  }

  // Only a path that is valid UTF-8 is handed to the players.
  if (!utf8::is_valid(path.native())) return;

  // The players in order, until one succeeds; aplay's outcome is not looked at.
  if (run({"paplay", path.native()})) return;
  if (run({"pw-play", path.native()})) return;
  run({"aplay", "-q", path.native()});
}

bool detail::play_beep_with(std::string_view kind, PlayerRunner run) {
  const auto wav = sound_for(kind);
  if (!wav) return false;
  std::thread([kind = std::string(kind), wav = *wav, run = std::move(run)] { play_impl(kind, wav, run); }).detach();
  return true;
}

void play_beep(std::string_view kind) { detail::play_beep_with(kind, run_player); }

}  // namespace voxalune::sounds
