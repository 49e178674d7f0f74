/*
 * Passes links on to one handler and holds those that come before it is set; text without the
 * scheme is dropped.
 */
#include "shell/deep_links.h"

#include <algorithm>
#include <cctype>

namespace voxalune::shell {

bool DeepLinkService::is_deep_link(std::string_view url) {
  constexpr std::string_view kScheme = "voxalune:";
  if (url.size() < kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

void DeepLinkService::subscribe(std::function<void(const std::string& url)> handler) {
  handler_ = std::move(handler);
  std::vector<std::string> waiting;
  // Emptied before the calls, so a handler that leads back into deliver() or subscribe() cannot
  // disturb the list being walked.
  waiting.swap(waiting_);
  for (const std::string& url : waiting) handler_(url);
}

void DeepLinkService::deliver(const std::string& url) {
  if (!is_deep_link(url)) return;
  if (handler_) {
    handler_(url);
  } else {
    waiting_.push_back(url);
  }
}

}  // namespace voxalune::shell
