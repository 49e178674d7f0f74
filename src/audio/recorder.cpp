/*
 * Captures audio from an input device into one shared list of 16 kHz mono samples and sends out a
 * loudness level per block. Starting picks a device and a configuration, then builds a stream
 * whose data callback owns the conversion state. From then on the capture thread downmixes each
 * block, resamples it if needed, sends its level and appends it to the buffer under a lock.
 * Stopping closes the stream first and takes the buffer afterwards, so the last block is included.
 */
#include "audio/recorder.h"

#include <cmath>

#include "audio/resample.h"
#include "util/log.h"

namespace voxalune::audio {
namespace {

// Integer form of kTargetRate, for comparing with device rates. The two must stay equal: a stream
// opened at this rate skips resampling.
constexpr std::uint32_t kNativeRate = 16000;

std::shared_ptr<spdlog::logger> logger() { return voxalune::log::get("voxalune_lib::audio"); }

// What each stream's data callback owns; dropping it closes the level channel.
struct CaptureState {
  // Shared with the recorder, so the samples outlive the stream that captured them.
  std::shared_ptr<Guarded<std::vector<float>>> buffer;
  double ratio = 1.0;
  LevelSender level;
  std::uint16_t channels = 1;
  bool resample = false;

  CaptureState() = default;
  // A copy's destructor would close the level channel while the stream still sends to it.
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;
  ~CaptureState() {
    if (level) level->close();
  }

  void on_block(std::span<const float> interleaved) {
    std::vector<float> mono = downmix(interleaved, channels);
    if (resample) mono = resample_linear(mono, ratio);
    // An empty block would divide by zero in block_level and show up as full loudness.
    if (mono.empty()) return;
    if (level) level->send(block_level(mono));
    // The capture thread holds this lock only for the append; stop and captured_sample_count take
    // the same one.
    auto samples = buffer->lock();
    samples->insert(samples->end(), mono.begin(), mono.end());
  }
};

void drop(LevelSender& level) {
  if (level) level->close();
  level.reset();
}

// One range must satisfy all conditions: mono from 8000 to 48000 Hz matches, while a stereo range
// covering 16000 Hz does not.
bool has_16k_mono(const std::vector<SupportedInputRange>& ranges) {
  for (const auto& range : ranges)
    if (range.channels == 1 && range.min_rate <= kNativeRate && range.max_rate >= kNativeRate) return true;
  return false;
}

}  // namespace

AudioRecorder::AudioRecorder() : AudioRecorder(default_host()) {}

AudioRecorder::AudioRecorder(std::shared_ptr<CaptureHost> host)
    : host_(std::move(host)), sample_buffer_(std::make_shared<Guarded<std::vector<float>>>()) {}

AudioRecorder::~AudioRecorder() {
  if (stream_) stream_->close();
}

std::expected<void, std::string> AudioRecorder::start(const std::optional<std::string>& device_name,
                                                      LevelSender level_sender) {
  // Closes the level channel on each failure, so whoever reads the levels is not left waiting for
  // a stream that never ran.
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    drop(level_sender);
    return std::unexpected(std::move(text));
  };

  // The device.
  std::unique_ptr<CaptureDevice> device;
  if (!device_name) {
    device = host_->default_input_device();
    if (!device) return fail("No default input device");
  } else {
    auto devices = host_->devices();
    if (!devices) return fail(devices.error());
    for (auto& candidate : *devices) {
      auto name = candidate->name();
      // The first capturing device with this name wins; a candidate whose name cannot be read is
      // passed over.
      if (name && *name == *device_name && candidate->can_capture()) {
        device = std::move(candidate);
        break;
      }
    }
    if (!device) return fail("Device '" + *device_name + "' not found");
  }

  // The configuration: 16 kHz mono when the device offers it, else its own default.
  StreamConfig config{1, kNativeRate};
  bool resample = false;
  auto ranges = device->supported_input_ranges();
  // A failed range query is treated like a missing 16 kHz mono mode: the device's default decides.
  if (!ranges || !has_16k_mono(*ranges)) {
    auto fallback = device->default_input_config();
    if (!fallback) return fail(fallback.error());
    config = *fallback;
    resample = true;
    logger()->info("Device does not support 16kHz mono; using native {}Hz {}ch and resampling", config.rate,
                   config.channels);
  }

  // The capture state, owned by the stream's data callback from here on.
  auto state = std::make_shared<CaptureState>();
  state->buffer = sample_buffer_;
  // Input samples per output sample: 48000 Hz gives 3.0, and a 16000 Hz stereo default gives 1.0,
  // which leaves the rate unchanged.
  state->ratio = static_cast<double>(config.rate) / kTargetRate;
  state->level = level_sender;
  state->channels = config.channels;
  state->resample = resample;

  // The stream.
  auto built = device->build_input_stream(
      config, [state](std::span<const float> block) { state->on_block(block); },
      [](const std::string& message) { logger()->error("Audio stream error: {}", message); });
  // Leaves the callback as the owner of the state, so closing the stream destroys it and thereby
  // closes the level channel.
  state.reset();
  if (!built) return fail(built.error());
  std::unique_ptr<CaptureStream> stream = std::move(*built);

  // Start it.
  if (auto started = stream->start(); !started) {
    stream->close();
    return fail(started.error());
  }

  // Replace the previous stream, which appended alongside until now.
  if (stream_) stream_->close();
  // Reached only once the new stream runs, so a failed start leaves an earlier recording going.
  stream_ = std::move(stream);

  auto name = device->name();
  logger()->info("Audio recording started on device: {}", name ? *name : std::string("unknown"));
  return {};
}

std::vector<float> AudioRecorder::stop() {
  // Closing waits for the capture thread, so nothing is appended after the take below.
  if (auto stream = std::move(stream_)) stream->close();
  std::vector<float> samples;
  // Swapping empties the shared vector in place for the next recording without copying samples
  // under the lock.
  samples.swap(*sample_buffer_->lock());
  logger()->info("Audio recording stopped, captured {} samples", samples.size());
  return samples;
}

std::size_t AudioRecorder::captured_sample_count() { return sample_buffer_->lock()->size(); }

float block_level(std::span<const float> block) {
  float sum = 0.0f;
  for (float sample : block) sum += sample * sample;
  // An RMS of 0.05 gives 0.4, and from 0.125 upwards the cap applies.
  float level = std::sqrt(sum / static_cast<float>(block.size())) * 8.0f;
  return level <= 1.0f ? level : 1.0f;  // NaN fails the comparison too
}

std::vector<DeviceInfo> list_input_devices() { return list_input_devices(*default_host()); }

std::vector<DeviceInfo> list_input_devices(const CaptureHost& host) {
  std::string default_name;
  if (auto device = host.default_input_device())
    if (auto name = device->name()) default_name = *name;
  auto devices = host.devices();
  if (!devices) return {};
  std::vector<DeviceInfo> listed;
  for (const auto& device : *devices) {
    if (!device->can_capture()) continue;
    auto name = device->name();
    if (!name) continue;
    // The match is by name, so two devices sharing the default's name are both marked.
    listed.push_back({*name, *name == default_name});
  }
  return listed;
}

}  // namespace voxalune::audio
