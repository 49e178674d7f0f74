/*
 * Performs one blocking HTTP transfer per call on a fresh libcurl easy handle and hands the
 * response to the caller's callbacks as it arrives. During curl_easy_perform, libcurl calls
 * on_header and on_body, which share one Transfer on the stack of fetch_stream. The head goes out
 * lazily, just before the first body chunk or after the transfer when there was no body. A
 * callback's refusal is recorded in the Transfer, so it can be told from a network error. fetch is
 * built on fetch_stream and gathers the chunks into one string.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <strings.h>

#include <memory>
#include <mutex>

#include "util/handle.h"

namespace voxalune::net {
namespace {

using CurlPtr = Handle<CURL, curl_easy_cleanup>;
using SlistPtr = Handle<curl_slist, curl_slist_free_all>;

// libcurl's global setup has to come before the first handle. call_once also makes concurrent
// first callers wait until it has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's callbacks get this as their user pointer, so it must stay at one address until
// curl_easy_perform returns.
struct Transfer {
  CURL* handle = nullptr;
  const StreamHandlers* handlers = nullptr;
  Head head;
  std::string status_line_reason;
  bool head_sent = false;
  bool stopped = false;

  // Safe to call repeatedly: only the first call builds the head and runs on_head. False means
  // on_head refused the response.
  bool send_head() {
    if (head_sent) return true;
    head_sent = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    head.status = status;
    head.reason = status_line_reason.empty() ? std::string(canonical_reason(status)) : status_line_reason;
    curl_off_t length = -1;
    // libcurl reports -1 for an unannounced length, which leaves head.length empty; an announced
    // length of 0 is kept as 0.
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.length = static_cast<std::uint64_t>(length);
    if (handlers->on_head && !handlers->on_head(head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

// Keeps the reason phrase of the last status line (a followed redirect has its own).
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // Cleared for each status line, so the "Found" of a followed 302 can't stick to a final
    // response that sends no phrase.
    transfer->status_line_reason.clear();
    auto first_space = line.find(' ');
    // The phrase starts after the second space: "HTTP/1.1 404 Not Found" has spaces at 8 and 12,
    // giving "Not Found". HTTP/2 carries no phrase, so the text stays empty and send_head falls
    // back to canonical_reason.
    auto second_space = first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
    if (second_space != std::string_view::npos) {
      std::string_view reason = line.substr(second_space + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
      transfer->status_line_reason = std::string(reason);
    }
  }
  return size * count;
}

// Returning 0 for a non-empty chunk makes libcurl abort the transfer with a write error. Bodies of
// followed redirects are not delivered here, so the first chunk belongs to the final response.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->send_head()) return 0;
  if (transfer->handlers->on_chunk && !transfer->handlers->on_chunk(std::string_view(data, size * count))) {
    transfer->stopped = true;
    return 0;
  }
  return size * count;
}

// The client's own message for a failed transfer: the detailed text of this transfer when there
// is one (it names the host, the port or the certificate problem), else the text of the code.
// Both would say the same thing twice ("Couldn't resolve host name: Could not resolve host: …").
std::string client_error(CURLcode code, const char* detail) {
  std::string text = detail ? detail : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? curl_easy_strerror(code) : text;
}

}  // namespace

// An HTTP error status such as 404 is a successful result here; only transport failures, bad
// headers and stops are errors. The callbacks run on the calling thread before this returns.
std::expected<Head, std::string> fetch_stream(const Request& request, const StreamHandlers& handlers) {
  global_init();
  CurlPtr handle(curl_easy_init());
  if (!handle) return std::unexpected("the HTTP client could not be created");
  CURL* curl = handle.get();

  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer{curl, &handlers, {}, {}, false, false};
  SlistPtr header_list;
  Headers headers = request.headers;
  // Header names are compared without regard to case, so a caller's "content-type" counts as set.
  const auto has = [&](const char* name) {
    for (const auto& header : headers)
      if (strcasecmp(header.first.c_str(), name) == 0) return true;
    return false;
  };
  // libcurl adds headers of its own ("Accept: */*"; for a POST a form content type, and
  // "Expect: 100-continue" for larger bodies, which also stalls on servers that ignore it); a
  // bare "Name:" line removes each one the request does not set itself.
  if (!has("Accept")) headers.emplace_back("Accept", "");
  if (request.method == "POST") {
    if (!has("Content-Type")) headers.emplace_back("Content-Type", "");
    if (!has("Expect")) headers.emplace_back("Expect", "");
  }
  for (const auto& [name, value] : headers) {
    // A line break would end the header early and start another of the text's choosing. The
    // error does not repeat the text: a value may be a credential.
    constexpr std::string_view kBreaks("\r\n\0", 3);
    if (name.empty() || name.find_first_of(kBreaks) != std::string::npos || name.find(':') != std::string::npos)
      return std::unexpected("invalid HTTP header name");
    if (value.find_first_of(kBreaks) != std::string::npos) return std::unexpected("invalid HTTP header value");
    // A caller's own header with an empty value takes the bare "Name:" form too, so it is not sent
    // at all.
    std::string line = value.empty() ? name + ":" : name + ": " + value;
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (!extended) return std::unexpected("out of memory for request headers");
    // For a non-empty list, append returns the same head pointer. Ownership is given up first so
    // that reset does not free the list it is about to hold. On a failed append the old list is
    // still owned and gets freed.
    header_list.release();
    header_list.reset(extended);
  }

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals, which are process-wide and unsuitable with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (header_list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  // libcurl does not copy the body, so request must outlive the transfer. The explicit size lets
  // the body contain zero bytes. By default a 301, 302 or 303 answer turns the followed request
  // into a GET.
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  // Checked before the code, because a stop from on_body also surfaces as a libcurl write error.
  if (transfer.stopped) return std::unexpected(std::string(kStopped));
  if (code != CURLE_OK) return std::unexpected(client_error(code, error_buffer));
  // Delivers the head of a response without a body; on_head can still refuse it here.
  if (!transfer.send_head()) return std::unexpected(std::string(kStopped));
  return transfer.head;
}

// Neither handler ever refuses, so kStopped can't come out of this call. On failure, the part of
// the body already received is dropped.
std::expected<Response, std::string> fetch(const Request& request) {
  Response response;
  StreamHandlers handlers{nullptr, [&](std::string_view chunk) {
                            response.body.append(chunk);
                            return true;
                          }};
  auto head = fetch_stream(request, handlers);
  if (!head) return std::unexpected(head.error());
  response.head = std::move(*head);
  return response;
}

// The views point to string literals and stay valid for the whole run. An unlisted code such as
// 299 yields an empty text, which send_head passes on as an empty reason.
std::string_view canonical_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace voxalune::net
