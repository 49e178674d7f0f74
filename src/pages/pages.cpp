/*
 * Answers request paths from a table of brotli-compressed files held in memory. PageTable::find
 * cleans the path, tries a fixed list of names through lookup, which decompresses on each request,
 * and adds a MIME type. The free functions at the end apply the same steps to the one table
 * generated by the build. The table keeps views and pointers into the file array, so that array
 * must outlive it.
 */
#include "pages/pages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <brotli/decode.h>

#include "pages/table.h"
#include "util/log.h"
#include "util/utf8.h"

namespace voxalune::pages {
namespace {

// Decompresses into a buffer of exactly the recorded size. Data that is damaged, longer or shorter
// than that gives nothing rather than a partial file.
std::optional<std::string> decode(const EmbeddedFile& file) {
  std::string plain(file.plain_size, '\0');
  std::size_t size = plain.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.plain_size) return std::nullopt;
  return plain;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text after the last dot, provided the dot is in the last path segment: "/a.b/c" has no
// extension, while "/a/b.min.js" gives "js".
std::string_view extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, so each char goes in as unsigned char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

// One pass, with no second decoding: "%2541" becomes "%41" and stays so.
std::string percent_decode(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both hex digits must be there: "%41" gives 4 * 16 + 1 = 65, "A", while "100%" and "%zz" are
    // copied as they are.
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      bytes += path[i];
    }
  }
  // Ill-formed UTF-8 is replaced, one U+FFFD for each maximal ill-formed subpart.
  return utf8::lossy(bytes);
}

// A known extension decides, whatever the content. Otherwise the start of the content is examined,
// and what matches nothing is served as plain bytes.
std::string mime_type(std::string_view path, std::string_view bytes) {
  const std::string ext = lower(extension(path));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "wav") return "audio/wav";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "md" || ext == "txt") return "text/plain";

  // No telling extension: look at the content.
  const std::string head = lower(bytes.substr(0, 256));
  const std::size_t start = head.find_first_not_of(" \t\r\n");
  const std::string_view lead = start == std::string::npos ? std::string_view() : std::string_view(head).substr(start);
  if (lead.starts_with("<!doctype html") || lead.starts_with("<html")) return "text/html";
  // An XML declaration alone does not make an SVG; the tag must also appear within the first 256
  // bytes.
  if (lead.starts_with("<svg") || (lead.starts_with("<?xml") && head.find("<svg") != std::string::npos)) {
    return "image/svg+xml";
  }
  // Bytes 4 to 7 of a RIFF file hold its size, so they are skipped. The raw bytes are compared
  // here, as the signature is case-sensitive.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE") return "audio/wav";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  return "application/octet-stream";
}

PageTable::PageTable(std::span<const EmbeddedFile> files) {
  // The keys are views of the files' own paths. If a path occurs twice, the first entry stays.
  for (const EmbeddedFile& file : files) files_.emplace(file.path, &file);
}

std::optional<std::string> PageTable::lookup(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return decode(*it->second);
}

std::optional<PageFile> PageTable::find(std::string_view request_path) const {
  // One trailing "/" goes, then the percent escapes.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  // Decoding comes after the slash is cut, so a trailing "%2F" is kept as part of the path.
  std::string path = percent_decode(request_path);
  // Empty is the main page; otherwise the leading "/" goes.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The path itself, then as a page, then as a folder's page, then the main page.
  for (const std::string& candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                       std::string("/index.html")}) {
    // "/overlay" is tried as "/overlay", "/overlay.html" and "/overlay/index.html" before the main
    // page. A file that does not decode counts as missing, and the search goes on.
    if (auto bytes = lookup(candidate)) {
      // The bytes unchanged, typed by the name of the file that was found.
      std::string mime = mime_type(candidate, *bytes);
      return PageFile{std::move(*bytes), std::move(mime)};
    }
  }
  log::get("voxalune_pages")->error("asset not found: {}", path);
  return std::nullopt;
}

std::vector<std::string_view> PageTable::paths() const {
  std::vector<std::string_view> paths;
  for (const auto& [path, file] : files_) paths.push_back(path);
  // The hash map has no fixed order, so sorting makes the result repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

const PageTable& embedded_table() {
  // Built on the first use, thread-safe by the language rules, and kept until the program ends.
  static const PageTable table(std::span(generated::kFiles, generated::kFileCount));
  return table;
}

std::optional<PageFile> find_page(std::string_view request_path) { return embedded_table().find(request_path); }

std::optional<std::string> lookup(std::string_view path) { return embedded_table().lookup(path); }

std::vector<std::string_view> page_paths() { return embedded_table().paths(); }

std::span<const ScriptHash, 3> script_hashes() { return std::span<const ScriptHash, 3>(generated::kScriptHashes); }

}  // namespace voxalune::pages
