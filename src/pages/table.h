#pragma once
// The embedded page-file table as the build generates it (tools/page_embedder), and a view
// over any such table that does the lookups and the per-request decoding.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pages/pages.h"

namespace voxalune::pages {

struct EmbeddedFile {
  std::string_view path;                     // as served, with its leading "/"
  std::span<const unsigned char> compressed;  // brotli
  std::size_t plain_size;
};

namespace generated {
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
extern const ScriptHash kScriptHashes[3];
}  // namespace generated

class PageTable {
 public:
  explicit PageTable(std::span<const EmbeddedFile> files);

  // The plain bytes of the file at exactly this path; none when missing or undecodable.
  std::optional<std::string> lookup(std::string_view path) const;
  // A request path turned into a file by the serving rules (see find_page).
  std::optional<PageFile> find(std::string_view request_path) const;
  std::vector<std::string_view> paths() const;

 private:
  std::unordered_map<std::string_view, const EmbeddedFile*> files_;
};

// The program's own table.
const PageTable& embedded_table();

// Percent-decodes a path; invalid escapes stay as written, invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view path);

}  // namespace voxalune::pages
