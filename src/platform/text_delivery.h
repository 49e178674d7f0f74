#pragma once
// Delivery of text into the focused application and onto the clipboard. Main thread only.
#include <expected>
#include <string>

#include "state/state.h"

namespace voxalune::app {

class TextDelivery {
 public:
  virtual ~TextDelivery() = default;
  virtual std::expected<void, std::string> inject(const std::string& text, state::InjectionMode mode) = 0;
  virtual std::expected<void, std::string> copy_to_clipboard(const std::string& text) = 0;
};

}  // namespace voxalune::app
