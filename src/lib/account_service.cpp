#include "lib/account_service.h"

namespace voxalune::app {

std::string account_url(std::string_view base_url, std::string_view path) {
  std::string url(base_url);
  url.append(path);
  return url;
}

std::string body_not_json_error(std::string_view cause) {
  std::string text = "error decoding response body: ";
  text.append(cause);
  return text;
}

std::expected<nlohmann::json, std::string> account_get(const std::string& url, const net::Headers& headers) {
  auto response = net::fetch(net::Request{"GET", url, headers, ""});
  if (!response) return std::unexpected(response.error());
  try {
    return nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(body_not_json_error(e.what()));
  }
}

}  // namespace voxalune::app
