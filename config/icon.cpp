// The program's picture, drawn here rather than carried as a file: a violet rounded square
// with a white crescent moon and three bars of a voice level beside it. The shapes are laid
// out on a 32-unit square and sampled at any pixel size (data/com.voxalune.app.svg is the same
// drawing as a vector image).
#include <algorithm>
#include <cmath>

#include "config/config.h"

namespace voxalune::config {

namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis, for smooth edges

bool inside_rounded_square(double x, double y) {
  constexpr double kRadius = 7.0;
  double cx = std::clamp(x, kRadius, kSize - kRadius);
  double cy = std::clamp(y, kRadius, kSize - kRadius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
}

bool inside_circle(double x, double y, double cx, double cy, double r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool inside_crescent(double x, double y) {
  return inside_circle(x, y, 12.0, 16.0, 8.5) && !inside_circle(x, y, 15.8, 13.2, 7.0);
}

bool inside_bars(double x, double y) {
  struct Bar { double cx, half_height; };
  constexpr Bar kBars[] = {{21.0, 4.0}, {24.5, 7.0}, {28.0, 3.0}};
  constexpr double kHalfWidth = 1.1;
  for (const Bar& bar : kBars) {
    // A bar with round ends: a segment of points at distance <= kHalfWidth.
    double dy = std::max(0.0, std::abs(y - 16.0) - (bar.half_height - kHalfWidth));
    double dx = x - bar.cx;
    if (dx * dx + dy * dy <= kHalfWidth * kHalfWidth) return true;
  }
  return false;
}

}  // namespace

Image app_icon(int size) {
  const auto side = static_cast<std::uint32_t>(size);
  Image image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4)};
  const double unit = double(kSize) / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int background = 0, mark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = (px + (sx + 0.5) / kSamples) * unit;
          double y = (py + (sy + 0.5) / kSamples) * unit;
          if (!inside_rounded_square(x, y)) continue;
          ++background;
          if (inside_crescent(x, y) || inside_bars(x, y)) ++mark;
        }
      }
      constexpr double kAll = kSamples * kSamples;
      // Violet, lighter at the top; the mark is white over it.
      double t = size > 1 ? py / double(size - 1) : 0.0;
      double r = 0x7A + (0x43 - 0x7A) * t, g = 0x5C + (0x2B - 0x5C) * t, b = 0xFA + (0xC4 - 0xFA) * t;
      double m = background ? mark / double(background) : 0.0;
      std::uint8_t* out = &image.rgba[(std::size_t(py) * side + px) * 4];
      out[0] = std::uint8_t(std::lround(r + (255 - r) * m));
      out[1] = std::uint8_t(std::lround(g + (255 - g) * m));
      out[2] = std::uint8_t(std::lround(b + (255 - b) * m));
      out[3] = std::uint8_t(std::lround(255 * background / kAll));
    }
  }
  return image;
}

}  // namespace voxalune::config
