#pragma once
// The one HTTP client of the native side, on libcurl (TLS through OpenSSL): GET and POST with
// headers and bodies, redirects followed (at most 10), no time limits and no headers of our own.
// Errors are the client's own texts.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voxalune::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;
  std::string body;  // sent for POST
};

struct Head {
  long status = 0;
  std::string reason;                  // the reason phrase, or the standard one for the status
  std::optional<std::uint64_t> length;  // the announced body length (Content-Length)
};

struct Response {
  Head head;
  std::string body;
};

// Sends the request and reads the body whole.
std::expected<Response, std::string> fetch(const Request& request);

// Streams the body: on_head once the final response's head is known (before its first chunk;
// for an empty body after the transfer), then on_chunk per chunk as it arrives. Either callback
// returns false to stop the transfer; fetch_stream then fails with kStopped (the caller knows
// its own reason).
struct StreamHandlers {
  std::function<bool(const Head&)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};
inline constexpr std::string_view kStopped = "transfer stopped";
std::expected<Head, std::string> fetch_stream(const Request& request, const StreamHandlers& handlers);

// The standard reason phrase of a status ("Unauthorized" for 401), empty when unknown.
std::string_view canonical_reason(long status);

}  // namespace voxalune::net
