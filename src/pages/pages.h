#pragma once
// The page files carried inside the program (built from ui/ at build time, brotli-compressed),
// and the rules by which a request path of our internal scheme is answered from them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voxalune::pages {

struct PageFile {
  std::string bytes;  // the plain file
  std::string mime;   // "text/html", "text/javascript", ...
};

// A script-hash record: kind "script", text "'sha256-<base64 of the plain script's digest>'".
struct ScriptHash {
  std::string_view kind;
  std::string_view hash;
};

// A request path ("/", "/overlay", "/assets/main-x.js", percent-encoded as in the URL) turned
// into a file: one trailing "/" dropped, percent-decoded, then the path, the path + ".html",
// the path + "/index.html" and finally "index.html". None only if even that is missing
// ("asset not found" is logged).
std::optional<PageFile> find_page(std::string_view request_path);

// The plain bytes of the file at exactly this path ("/index.html"); none when it is not in
// the table or its bytes do not decode.
std::optional<std::string> lookup(std::string_view path);

// Every path in the table, sorted.
std::vector<std::string_view> page_paths();

// The main page script's, the shared chunk's and the overlay script's records, in that order.
std::span<const ScriptHash, 3> script_hashes();

// The MIME type for a served file: by its extension, else by its first bytes.
std::string mime_type(std::string_view path, std::string_view bytes);

}  // namespace voxalune::pages
