#pragma once
// The recorder's sample conversions: down-mixing interleaved frames and linear resampling.
#include <cstdint>
#include <span>
#include <vector>

namespace voxalune::audio {

// Every group of `channels` consecutive samples becomes their mean (summed in order in
// 32-bit float); one channel or none leaves the block unchanged.
std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels);

// Linear interpolation at positions i × ratio (ratio = source rate / target rate, > 0);
// ceil(n / ratio) outputs, positions past the last input repeat it.
std::vector<float> resample_linear(std::span<const float> samples, double ratio);

}  // namespace voxalune::audio
