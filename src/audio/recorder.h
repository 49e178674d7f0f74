#pragma once
// The recorder: the default (or a named) input device captured into one growing list of
// 16 kHz mono 32-bit float samples, with a loudness level per captured block.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "audio/device_info.h"
#include "util/channel.h"
#include "util/guarded.h"

namespace voxalune::audio {

inline constexpr double kTargetRate = 16000.0;

// Where the level values go: one per captured block. The recorder closes the channel when
// the stream that owns it is dropped (stop, replacement) and when a start fails.
using LevelSender = std::shared_ptr<Channel<float>>;

class AudioRecorder {
 public:
  AudioRecorder();  // on the platform's capture host
  explicit AudioRecorder(std::shared_ptr<CaptureHost> host);
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;
  ~AudioRecorder();

  // Opens and starts a stream on the device (none: the default input device). The buffer
  // keeps what a previous recording left until the next stop.
  std::expected<void, std::string> start(const std::optional<std::string>& device_name, LevelSender level_sender);
  // Closes the stream, if any, and hands over every sample captured since the last stop.
  std::vector<float> stop();

  // How many samples wait in the buffer now.
  std::size_t captured_sample_count();
  bool is_capturing() const { return stream_ != nullptr; }

 private:
  std::shared_ptr<CaptureHost> host_;
  std::shared_ptr<Guarded<std::vector<float>>> sample_buffer_;
  std::unique_ptr<CaptureStream> stream_;
};

// Eight times the root mean square of the block, capped at 1.0 (NaN gives 1.0).
float block_level(std::span<const float> block);

// Every capturing device in the host's order; is_default when its name is the default
// input device's name. Never fails: a listing error gives an empty list.
std::vector<DeviceInfo> list_input_devices();
std::vector<DeviceInfo> list_input_devices(const CaptureHost& host);

}  // namespace voxalune::audio
