#pragma once
// The audio capture platform layer: hosts, devices and input streams, as narrow as the
// recorder needs. One real implementation (ALSA, alsa_capture.h); tests may bring a fake.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace voxalune::audio {

enum class SampleFormat { I8, I16, I24, I32, U8, U16, U32, F32, F64 };

// One supported input configuration range of a device.
struct SupportedInputRange {
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is built with: the device's own default buffer size is always used.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
};

// Called on the capture thread once per delivered block of interleaved 32-bit float frames.
using DataCallback = std::function<void(std::span<const float> interleaved)>;
// Called on the capture thread for every error the stream reports while it runs.
using ErrorCallback = std::function<void(const std::string& message)>;

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual std::expected<void, std::string> start() = 0;
  // Stops capture and waits until the capture thread has left the data callback; the
  // callbacks (and whatever they own) are destroyed before close returns. Idempotent.
  virtual void close() = 0;
};

class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  virtual std::expected<std::string, std::string> name() const = 0;
  virtual bool can_capture() const = 0;
  virtual std::expected<std::vector<SupportedInputRange>, std::string> supported_input_ranges() const = 0;
  virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
  // A stream of 32-bit float samples; fails when the device cannot deliver them.
  virtual std::expected<std::unique_ptr<CaptureStream>, std::string> build_input_stream(
      const StreamConfig& config, DataCallback on_data, ErrorCallback on_error) const = 0;
};

class CaptureHost {
 public:
  virtual ~CaptureHost() = default;
  virtual std::unique_ptr<CaptureDevice> default_input_device() const = 0;  // null when there is none
  virtual std::expected<std::vector<std::unique_ptr<CaptureDevice>>, std::string> devices() const = 0;
};

// The host of the platform (ALSA), shared by everyone.
std::shared_ptr<CaptureHost> default_host();

}  // namespace voxalune::audio
