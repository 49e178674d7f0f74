#pragma once
// The deep-link service: URLs of the scheme "voxalune" that the program was started with, or
// that a second start handed over, announced to the subscriber on the main thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deep_links.h"

namespace voxalune::shell {

class DeepLinkService final : public app::DeepLinks {
 public:
  // Whether a text is a URL of our scheme ("voxalune:", letter case of the scheme ignored).
  static bool is_deep_link(std::string_view url);

  // Main thread. URLs that arrived before the subscription are announced to it at once.
  void subscribe(std::function<void(const std::string& url)> handler) override;
  // Main thread: a URL from the command line of this or a second start.
  void deliver(const std::string& url);

 private:
  std::function<void(const std::string&)> handler_;
  std::vector<std::string> waiting_;
};

}  // namespace voxalune::shell
