#pragma once
// WAV files: reading PCM (8/16/24/32-bit integer, 32/64-bit float) of any rate and channel
// count, and writing 16-bit mono.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace voxalune::audio {

struct WavAudio {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved, full scale ±1.0
};

std::expected<WavAudio, std::string> read_wav(const std::filesystem::path& path);

// 16-bit PCM, one channel; samples are clipped to ±1.0.
std::expected<void, std::string> write_wav_mono16(const std::filesystem::path& path, std::span<const float> samples,
                                                  std::uint32_t rate);

}  // namespace voxalune::audio
