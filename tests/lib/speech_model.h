#pragma once
// The bytes of a small speech model that the engine loads.
#include <string>

namespace voxalune::testing {

inline const std::string& speech_model_bytes() {
  static const std::string bytes = std::string("lmgg") + std::string(4096, 'w');
  return bytes;
}

}  // namespace voxalune::testing
