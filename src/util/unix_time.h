#pragma once
// The wall clock in whole seconds since 1970 (0 for a clock set before then).
#include <chrono>
#include <cstdint>

namespace voxalune {

inline std::uint64_t unix_seconds() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace voxalune
