/*
 * Records from ALSA devices as interleaved 32-bit float samples and passes them to a callback. The
 * host lists devices or offers the default one; a device opens its PCM anew for each query, and
 * build_input_stream hands an opened, configured PCM over to a stream. Once started, the stream
 * reads on its own thread, which also recovers from errors, while a stop flag and an event
 * descriptor let close end it at any moment. Setup errors are returned as text; those during
 * recording go to the error callback.
 */
#include "audio/alsa_capture.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "util/handle.h"

namespace voxalune::audio {
namespace {

using PcmPtr = Handle<snd_pcm_t, snd_pcm_close>;
using HwParamsPtr = Handle<snd_pcm_hw_params_t, snd_pcm_hw_params_free>;
using CString = Handle<char, std::free>;

// Owns one descriptor, with a negative value meaning none. Copying is disabled because two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string alsa_text(const std::string& what, int err) { return what + ": " + snd_strerror(err); }

// Non-blocking mode keeps the open from waiting for a busy device. It also makes later reads
// return -EAGAIN when no audio is there, which the capture loop needs in order to wait on the
// device and on close together.
std::expected<PcmPtr, std::string> open_capture(const std::string& name) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) return std::unexpected(alsa_text("Cannot open audio device '" + name + "'", err));
  return PcmPtr(pcm);
}

// Starts from everything the device can do; the set calls made afterwards narrow it step by step.
// The handle takes the memory before the second call, so the error return frees it.
std::expected<HwParamsPtr, std::string> any_params(snd_pcm_t* pcm, const std::string& name) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (int err = snd_pcm_hw_params_malloc(&raw); err < 0) return std::unexpected(alsa_text("Out of memory", err));
  HwParamsPtr params(raw);
  if (int err = snd_pcm_hw_params_any(pcm, params.get()); err < 0)
    return std::unexpected(alsa_text("Cannot read the configurations of audio device '" + name + "'", err));
  return params;
}

// Setting a parameter narrows the set in place, so each format or channel count is tried on its
// own copy. Null when memory runs out; callers then skip that combination.
HwParamsPtr copy_params(const snd_pcm_hw_params_t* from) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return nullptr;
  snd_pcm_hw_params_copy(raw, from);
  return HwParamsPtr(raw);
}

struct FormatRow {
  snd_pcm_format_t alsa;
  SampleFormat format;
};
// The order here is the order in which supported_input_ranges reports formats.
constexpr std::array<FormatRow, 9> kFormats{{
    {SND_PCM_FORMAT_S8, SampleFormat::I8},
    {SND_PCM_FORMAT_S16, SampleFormat::I16},
    {SND_PCM_FORMAT_S24, SampleFormat::I24},
    {SND_PCM_FORMAT_S32, SampleFormat::I32},
    {SND_PCM_FORMAT_U8, SampleFormat::U8},
    {SND_PCM_FORMAT_U16, SampleFormat::U16},
    {SND_PCM_FORMAT_U32, SampleFormat::U32},
    {SND_PCM_FORMAT_FLOAT, SampleFormat::F32},
    {SND_PCM_FORMAT_FLOAT64, SampleFormat::F64},
}};

// Plugins such as "plug" accept thousands of channels; nobody records from more than this.
constexpr unsigned kMaxListedChannels = 32;

// The capture thread uses the PCM and the callbacks without a lock, so close joins it before
// releasing them. start and close are not guarded against each other and belong on one controlling
// thread. Neither callback may call close: the capture thread would be joining itself.
class AlsaStream final : public CaptureStream {
 public:
  // Takes over wake_fd and closes it at the end. A chunk of 0 is raised to 1, as the loop would
  // otherwise ask for no frames and never receive audio.
  AlsaStream(PcmPtr pcm, std::string name, unsigned channels, snd_pcm_uframes_t chunk, DataCallback on_data,
             ErrorCallback on_error, int wake_fd)
      : pcm_(std::move(pcm)),
        name_(std::move(name)),
        channels_(channels),
        chunk_(std::max<snd_pcm_uframes_t>(chunk, 1)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)),
        wake_(wake_fd) {}

  ~AlsaStream() override { close(); }

  std::expected<void, std::string> start() override {
    if (!pcm_) return std::unexpected(std::string("Audio stream is closed"));
    // A second start while the thread exists changes nothing and succeeds.
    if (thread_.joinable()) return {};
    if (int err = snd_pcm_prepare(pcm_.get()); err < 0)
      return std::unexpected(alsa_text("Cannot prepare audio device '" + name_ + "'", err));
    // Starting the device here rather than on the thread returns a failure to the caller.
    if (int err = snd_pcm_start(pcm_.get()); err < 0)
      return std::unexpected(alsa_text("Cannot start audio device '" + name_ + "'", err));
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      // Without a thread nobody would read, so the device that was just started is stopped again.
      snd_pcm_drop(pcm_.get());
      return std::unexpected(std::string("Cannot start the capture thread: ") + e.what());
    }
    return {};
  }

  void close() override {
    if (thread_.joinable()) {
      // The flag is set before the wake-up, so that the thread finds it set once poll returns.
      stop_.store(true);
      std::uint64_t one = 1;
      // An eventfd takes exactly eight bytes. Nothing ever reads the counter back, so it stays
      // readable and a wake-up sent just before the thread starts to poll is not lost.
      [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
      thread_.join();
    }
    // Runs only after the join, when no read can still be using the PCM. Frames not yet read are
    // discarded.
    if (pcm_) snd_pcm_drop(pcm_.get());
    pcm_.reset();
    // The callbacks own the capture state; it goes with the stream.
    on_data_ = nullptr;
    on_error_ = nullptr;
  }

 private:
  // -EPIPE is ALSA's code for an overrun: audio arrived faster than it was read. last belongs to
  // run, which clears it when data comes, so three overruns in a row without audio between them
  // give one report.
  void report(int err, std::string& last) {
    std::string text = err == -EPIPE ? std::string("Audio input overrun on '" + name_ + "'")
                                     : alsa_text("Audio capture error on '" + name_ + "'", err);
    if (text == last) return;  // one record per distinct error until audio flows again
    last = text;
    if (on_error_) on_error_(text);
  }

  // Waits for the device or for close; false when the stream is closing.
  bool wait(std::vector<pollfd>& fds, int timeout_ms) {
    // The last slot is held back for the wake descriptor, hence size less one.
    int count = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), static_cast<unsigned>(fds.size() - 1));
    if (count < 0) count = 0;
    // Placed right behind the descriptors actually filled in: with two from the device it goes to
    // index 2 and poll gets three. With none, only close can end the wait.
    fds[count] = pollfd{wake_.get(), POLLIN, 0};
    int ready = ::poll(fds.data(), static_cast<nfds_t>(count + 1), timeout_ms);
    if (stop_.load()) return false;
    // The pause watches the wake descriptor alone, so close can still cut its 10 ms short. An
    // interrupted poll is simply tried again by the caller.
    if (ready < 0 && errno != EINTR) ::poll(&fds[count], 1, 10);  // never spin on a broken poll
    // Plugins (the sound servers' among them) translate, and clear, their descriptors' events here.
    unsigned short revents = 0;
    // revents itself is not used, because the loop goes on to read whatever was signalled.
    if (ready > 0 && count > 0) snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data(), static_cast<unsigned>(count), &revents);
    return !stop_.load();
  }

  // Reads for as long as frames are there and waits only when none are. Every path leads back to
  // the test of stop_, the one way to leave.
  void run() {
    // Sizes are in frames, and a frame holds one sample per channel: 4800 frames of stereo need
    // 9600 floats.
    std::vector<float> block(chunk_ * channels_);
    // A negative count is an error code; it is treated as no descriptors, leaving the slot for the
    // wake-up.
    int descriptors = std::max(snd_pcm_poll_descriptors_count(pcm_.get()), 0);
    std::vector<pollfd> fds(static_cast<std::size_t>(descriptors) + 1);
    std::string last_error;
    while (!stop_.load()) {
      snd_pcm_sframes_t frames = snd_pcm_readi(pcm_.get(), block.data(), chunk_);
      if (frames > 0) {
        // Audio flows again, so the same error is worth reporting if it returns.
        last_error.clear();
        // The span points into block, which the next read overwrites, so the callback must copy
        // what it keeps. It runs on this thread: a slow one delays reading and can cause an
        // overrun.
        on_data_(std::span<const float>(block.data(), static_cast<std::size_t>(frames) * channels_));
        continue;
      }
      if (frames == 0 || frames == -EAGAIN) {
        if (!wait(fds, -1)) break;
        continue;
      }
      int err = static_cast<int>(frames);
      report(err, last_error);
      // Recovery prepares the stream again after an overrun but does not restart a capture, hence
      // the start that follows. The last argument keeps ALSA from printing its own message.
      if (snd_pcm_recover(pcm_.get(), err, 1) >= 0) {
        snd_pcm_start(pcm_.get());
        continue;
      }
      // The device is gone or broken: try again now and then until closed.
      std::vector<pollfd> wake_only{pollfd{wake_.get(), POLLIN, 0}};
      ::poll(wake_only.data(), 1, 200);
      // The 200 ms wait above also ends early on close, and the device is then not restarted. The
      // results below are ignored because the next read brings up any error that remains.
      if (!stop_.load()) {
        snd_pcm_prepare(pcm_.get());
        snd_pcm_start(pcm_.get());
      }
    }
  }

  PcmPtr pcm_;
  std::string name_;
  unsigned channels_;
  // The most frames taken in one read.
  snd_pcm_uframes_t chunk_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  Fd wake_;
  // Set by close and never cleared: a closed stream cannot be started again.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Holds just a name and a hint, no open PCM. Each query opens the device and closes it again, so
// an answer can change when another program takes or frees it.
class AlsaDevice final : public CaptureDevice {
 public:
  // pcm_name none: the hint carried no name.
  AlsaDevice(std::optional<std::string> pcm_name, bool capture_hint)
      : pcm_name_(std::move(pcm_name)), capture_hint_(capture_hint) {}

  std::expected<std::string, std::string> name() const override {
    if (!pcm_name_) return std::unexpected(std::string("The audio device has no name"));
    return *pcm_name_;
  }

  // The hint rules out playback entries without opening them; for the rest only a real open
  // decides, so a device that is busy counts as unable.
  bool can_capture() const override {
    if (!pcm_name_ || !capture_hint_) return false;
    return open_capture(*pcm_name_).has_value();
  }

  std::expected<std::vector<SupportedInputRange>, std::string> supported_input_ranges() const override {
    auto opened = open();
    if (!opened) return std::unexpected(opened.error());
    auto params = any_params(opened->get(), *pcm_name_);
    if (!params) return std::unexpected(params.error());
    snd_pcm_t* pcm = opened->get();

    std::vector<SupportedInputRange> ranges;
    // Adds one range per accepted pair of format and channel count, since the rates on offer can
    // depend on both.
    for (const auto& row : kFormats) {
      auto with_format = copy_params(params->get());
      if (!with_format || snd_pcm_hw_params_set_format(pcm, with_format.get(), row.alsa) < 0) continue;
      unsigned min_channels = 0, max_channels = 0;
      snd_pcm_hw_params_get_channels_min(with_format.get(), &min_channels);
      snd_pcm_hw_params_get_channels_max(with_format.get(), &max_channels);
      min_channels = std::max(min_channels, 1u);
      // The inner max keeps the range from becoming empty. Channels 1 to 10000 are cut to 1 to 32,
      // while a device that starts at 64 is still listed with 64.
      max_channels = std::min(max_channels, std::max(min_channels, kMaxListedChannels));
      for (unsigned channels = min_channels; channels <= max_channels; ++channels) {
        auto with_channels = copy_params(with_format.get());
        // A device may refuse counts between its minimum and maximum, so each one is tried.
        if (!with_channels || snd_pcm_hw_params_set_channels(pcm, with_channels.get(), channels) < 0) continue;
        unsigned min_rate = 0, max_rate = 0;
        int dir = 0;
        snd_pcm_hw_params_get_rate_min(with_channels.get(), &min_rate, &dir);
        snd_pcm_hw_params_get_rate_max(with_channels.get(), &max_rate, &dir);
        ranges.push_back({static_cast<std::uint16_t>(channels), min_rate, max_rate, row.format});
      }
    }
    return ranges;
  }

  std::expected<StreamConfig, std::string> default_input_config() const override {
    auto opened = open();
    if (!opened) return std::unexpected(opened.error());
    auto params = any_params(opened->get(), *pcm_name_);
    if (!params) return std::unexpected(params.error());
    snd_pcm_t* pcm = opened->get();

    unsigned min_channels = 0, max_channels = 0;
    snd_pcm_hw_params_get_channels_min(params->get(), &min_channels);
    snd_pcm_hw_params_get_channels_max(params->get(), &max_channels);
    // Prefers stereo within what the device allows: a mono device gives 1, one with 4 to 8
    // channels gives 4.
    unsigned channels = std::clamp(2u, std::max(min_channels, 1u), std::max(max_channels, 1u));
    // Fixed before the rates are looked at, so that those found are valid for this channel count.
    if (int err = snd_pcm_hw_params_set_channels(pcm, params->get(), channels); err < 0)
      return std::unexpected(alsa_text("Audio device '" + *pcm_name_ + "' has no usable channel count", err));

    // The usual native rates first, else the highest the device offers.
    unsigned rate = 0;
    for (unsigned preferred : {48000u, 44100u}) {
      // Only tests the rate and leaves params as they are, so a refused 48000 does not affect the
      // try at 44100.
      if (snd_pcm_hw_params_test_rate(pcm, params->get(), preferred, 0) == 0) {
        rate = preferred;
        break;
      }
    }
    if (rate == 0) {
      int dir = 0;
      if (int err = snd_pcm_hw_params_get_rate_max(params->get(), &rate, &dir); err < 0 || rate == 0)
        return std::unexpected(alsa_text("Audio device '" + *pcm_name_ + "' has no usable sample rate", err < 0 ? err : -EINVAL));
    }
    return StreamConfig{static_cast<std::uint16_t>(channels), rate};
  }

  // Access, format, channels and rate must be met exactly or the call fails; only the period and
  // buffer times may be approximated. Until the last line the local handle owns the PCM, so each
  // early return closes it.
  std::expected<std::unique_ptr<CaptureStream>, std::string> build_input_stream(
      const StreamConfig& config, DataCallback on_data, ErrorCallback on_error) const override {
    auto opened = open();
    if (!opened) return std::unexpected(opened.error());
    const std::string& name = *pcm_name_;
    snd_pcm_t* pcm = opened->get();
    auto params = any_params(pcm, name);
    if (!params) return std::unexpected(params.error());

    if (int err = snd_pcm_hw_params_set_access(pcm, params->get(), SND_PCM_ACCESS_RW_INTERLEAVED); err < 0)
      return std::unexpected(alsa_text("Audio device '" + name + "' does not offer interleaved access", err));
    // Float is requested whatever formats the device lists, because the data callback takes float
    // samples.
    if (int err = snd_pcm_hw_params_set_format(pcm, params->get(), SND_PCM_FORMAT_FLOAT); err < 0)
      return std::unexpected(alsa_text("Audio device '" + name + "' cannot deliver 32-bit float samples", err));
    if (int err = snd_pcm_hw_params_set_channels(pcm, params->get(), config.channels); err < 0)
      return std::unexpected(
          alsa_text("Audio device '" + name + "' cannot record " + std::to_string(config.channels) + " channels", err));
    // Asks for the exact rate: a near one would make the recording play at the wrong speed for a
    // caller that trusts config.
    if (int err = snd_pcm_hw_params_set_rate(pcm, params->get(), config.rate, 0); err < 0)
      return std::unexpected(
          alsa_text("Audio device '" + name + "' cannot record at " + std::to_string(config.rate) + " Hz", err));
    // Our default buffer: 10 ms periods in a 100 ms ring, where the device allows it.
    unsigned period_us = 10000, buffer_us = 100000;
    int dir = 0;
    // Both calls write the value chosen back into the variable. Their results are not checked, as
    // other times still give a working stream.
    snd_pcm_hw_params_set_period_time_near(pcm, params->get(), &period_us, &dir);
    snd_pcm_hw_params_set_buffer_time_near(pcm, params->get(), &buffer_us, &dir);
    if (int err = snd_pcm_hw_params(pcm, params->get()); err < 0)
      return std::unexpected(alsa_text("Cannot configure audio device '" + name + "'", err));
    // Each read takes whatever has arrived, up to the whole ring: on a sound card that is about
    // one period per wake-up. (Reading less than a whole ring from ALSA's file plugin behind a
    // converting plugin loses the rest of the ring, so never cap a read at one period.)
    snd_pcm_uframes_t chunk = 0;
    snd_pcm_hw_params_get_buffer_size(params->get(), &chunk);
    // Used when the size could not be read: a tenth of a second, 4800 frames at 48000 Hz, which
    // matches the buffer time asked for.
    if (chunk == 0) chunk = config.rate / 10;

    // Non-blocking, so the write in close cannot hang.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return std::unexpected(std::string("Cannot create an event descriptor: ") + std::strerror(errno));
    return std::make_unique<AlsaStream>(std::move(*opened), name, config.channels, chunk, std::move(on_data),
                                        std::move(on_error), wake);
  }

 private:
  // Fails for a device without a name, so callers may dereference pcm_name_ once this has
  // succeeded.
  std::expected<PcmPtr, std::string> open() const {
    if (!pcm_name_) return std::unexpected(std::string("The audio device has no name"));
    return open_capture(*pcm_name_);
  }

  std::optional<std::string> pcm_name_;
  bool capture_hint_;
};

constexpr const char* kDefaultPcm = "default";

class AlsaHost final : public CaptureHost {
 public:
  // Opens the PCM only to see whether it works and closes it at once. Null means that it cannot be
  // opened right now.
  std::unique_ptr<CaptureDevice> default_input_device() const override {
    if (!open_capture(kDefaultPcm)) return nullptr;
    return std::make_unique<AlsaDevice>(std::string(kDefaultPcm), true);
  }

  std::expected<std::vector<std::unique_ptr<CaptureDevice>>, std::string> devices() const override {
    void** raw = nullptr;
    // Card -1 asks for the entries of all cards, along with those tied to no card.
    if (int err = snd_device_name_hint(-1, "pcm", &raw); err < 0)
      return std::unexpected(alsa_text("Cannot list audio devices", err));
    Handle<void*, snd_device_name_free_hint> hints(raw);
    std::vector<std::unique_ptr<CaptureDevice>> found;
    // The list ends with a null pointer. raw is only walked here; hints frees it, also on an early
    // exit.
    for (void** hint = raw; *hint != nullptr; ++hint) {
      CString name(snd_device_name_get_hint(*hint, "NAME"));
      CString ioid(snd_device_name_get_hint(*hint, "IOID"));
      // The null PCM swallows and invents silence: it is no device anyone records from.
      if (name && std::strcmp(name.get(), "null") == 0) continue;
      // ALSA leaves IOID out for an entry that works in both directions, so a missing value counts
      // as able to capture.
      bool capture_hint = !ioid || std::strcmp(ioid.get(), "Output") != 0;
      std::optional<std::string> pcm_name;
      // An entry without a name is kept in the list; its name() then returns an error and
      // can_capture() is false.
      if (name) pcm_name = std::string(name.get());
      found.push_back(std::make_unique<AlsaDevice>(std::move(pcm_name), capture_hint));
    }
    return found;
  }
};

}  // namespace

std::shared_ptr<CaptureHost> make_alsa_host() { return std::make_shared<AlsaHost>(); }

std::shared_ptr<CaptureHost> default_host() {
  // Made on the first call, once even if several threads arrive together, and shared by later
  // callers.
  static const std::shared_ptr<CaptureHost> host = make_alsa_host();
  return host;
}

}  // namespace voxalune::audio
