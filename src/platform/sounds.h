#pragma once
// The feedback beeps as the application layer plays them.
#include <string_view>

namespace voxalune::app {

class Sounds {
 public:
  virtual ~Sounds() = default;
  // "start" and "stop" play their beep without waiting; any other name plays nothing.
  virtual void play_beep(std::string_view sound_type) = 0;
};

}  // namespace voxalune::app
