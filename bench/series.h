#pragma once
// A named series of timings in milliseconds, printed as median, min, max and the first value.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace voxalune::bench {

inline double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Series {
  explicit Series(const char* title) : name(title) {}
  const char* name;
  std::vector<double> values;
  void print() const {
    if (values.empty()) return std::printf("%-46s (none)\n", name), void();
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    std::printf("%-46s median %8.1f ms   min %8.1f   max %8.1f   (n=%zu; first %.1f)\n", name, v[v.size() / 2],
                v.front(), v.back(), v.size(), values.front());
  }
};

}  // namespace voxalune::bench
