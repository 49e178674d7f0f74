/*
 * Averages interleaved frames down to mono and changes the rate of a mono block by linear
 * interpolation. Neither function keeps state between calls, so each block is converted by itself.
 */
#include "audio/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxalune::audio {
namespace {

// Float to unsigned the saturating way: NaN and negatives give 0, too large gives the maximum.
std::size_t saturating_size(double value) {
  if (!(value > 0.0)) return 0;
  // Converting an out-of-range double to an integer is undefined, so the limit is tested before
  // the cast.
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

}  // namespace

std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels) {
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  std::vector<float> mono;
  // Rounds up to count a trailing partial frame: 5 samples in 2 channels give 3 outputs.
  mono.reserve((interleaved.size() + channels - 1) / channels);
  const float divisor = static_cast<float>(channels);
  for (std::size_t start = 0; start < interleaved.size(); start += channels) {
    float sum = 0.0f;
    for (std::size_t i = start; i < std::min(start + channels, interleaved.size()); ++i) sum += interleaved[i];
    mono.push_back(sum / divisor);
  }
  return mono;
}

std::vector<float> resample_linear(std::span<const float> samples, double ratio) {
  const std::size_t n = samples.size();
  if (n == 0) return {};
  // 1024 samples at ratio 3.0 give 342 outputs.
  const std::size_t m = saturating_size(std::ceil(static_cast<double>(n) / ratio));
  std::vector<float> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double position = static_cast<double>(i) * ratio;
    const std::size_t k = saturating_size(position);
    const std::size_t a = std::min(k, n - 1);
    // At the end both neighbours are the last sample, so the difference is zero and nothing past
    // the block is read.
    const std::size_t b = k >= n - 1 ? n - 1 : k + 1;
    const float fraction = static_cast<float>(position - static_cast<double>(k));
    const float difference = samples[b] - samples[a];
    const float step = difference * fraction;
    out.push_back(samples[a] + step);
  }
  return out;
}

}  // namespace voxalune::audio
