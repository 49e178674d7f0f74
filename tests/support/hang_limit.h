#pragma once
// The limits that keep a test's waits from hanging for ever, scaled for a busy machine. A wait
// ends as soon as what it waits for happens; its limit only decides how long a test that will
// never see it goes on before it fails. A machine loaded several times over (builds and other
// suites beside the run) can make a start or a page take many times its usual time, so each
// limit the tests give is multiplied: by VOXALUNE_HANG_SCALE when set (a positive number), by
// kDefaultHangScale otherwise.
#include <chrono>
#include <cstdlib>

namespace voxalune::testing {

inline constexpr double kDefaultHangScale = 4.0;

inline double hang_scale() {
  static const double scale = [] {
    const char* text = std::getenv("VOXALUNE_HANG_SCALE");
    char* end = nullptr;
    const double value = text ? std::strtod(text, &end) : 0.0;
    return text && end != text && *end == '\0' && value > 0.0 ? value : kDefaultHangScale;
  }();
  return scale;
}

// The limit against a hang for a wait that usually takes far less than `usual_worst`.
template <typename Rep, typename Period>
std::chrono::milliseconds hang_limit(std::chrono::duration<Rep, Period> usual_worst) {
  return std::chrono::milliseconds(static_cast<long long>(
      std::chrono::duration<double, std::milli>(usual_worst).count() * hang_scale()));
}

}  // namespace voxalune::testing
