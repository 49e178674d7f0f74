// The page server's path rules on any request path: an answer is always one of the carried
// files, typed as that file, and a path with a ".." segment never reaches a file of its own:
// it gets the main page, as any other name missing from the table does.
#include <string>
#include <utility>
#include <vector>

#include "fuzz.h"
#include "pages/pages.h"

using namespace voxalune;

namespace {

struct CarriedFile {
  std::string_view path;
  std::string bytes;
};

bool has_dot_dot_segment(std::string_view path) {
  while (true) {
    const auto slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// The table's files, decoded once; the table itself holds only plain names.
const std::vector<CarriedFile>& carried_files() {
  static const std::vector<CarriedFile> files = [] {
    std::vector<CarriedFile> out;
    for (std::string_view path : pages::page_paths()) {
      fuzz::check(path.starts_with('/') && !has_dot_dot_segment(path), "a carried file has a plain name");
      auto bytes = pages::lookup(path);
      fuzz::check(bytes.has_value(), "a carried file decodes");
      out.push_back({path, std::move(*bytes)});
    }
    return out;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request = fuzz::text(data, size);
  auto page = pages::find_page(request);
  if (!page) return 0;
  fuzz::check(!page->mime.empty(), "a served file has a type");

  bool from_table = false;
  for (const CarriedFile& file : carried_files()) {
    if (file.bytes == page->bytes && pages::mime_type(file.path, file.bytes) == page->mime) from_table = true;
  }
  fuzz::check(from_table, "a served file is one of the carried files, typed by its name");

  if (has_dot_dot_segment(fuzz::percent_decoded(request))) {
    fuzz::check(page->bytes == pages::lookup("/index.html"), "a path with \"..\" is answered with the main page only");
  }
  return 0;
}
