#pragma once
// The deep-link service: announces every URL of the scheme "voxalune" that reaches the program
// (the one it was started with included, and those handed over by a second start).
#include <functional>
#include <string>

namespace voxalune::app {

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // The handler is called on the main thread, once per URL, with the URL's text unchanged.
  virtual void subscribe(std::function<void(const std::string& url)> handler) = 0;
};

}  // namespace voxalune::app
