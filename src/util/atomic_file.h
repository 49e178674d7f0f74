#pragma once
// Replacing a file whole, so that readers see either the old content or the new, never a mix
// or a cut-off file, and so that a link planted at the path is replaced, not followed.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace voxalune::files {

// Writes bytes to a new file in the same directory as path (created exclusively, never through
// a link, permission bits 0666 before the umask, or those of the regular file already at path),
// syncs it and renames it over path. On failure the file at path is untouched and the error
// text names the failed step. After a write, the temporary files that ended writers (killed
// mid-write) left beside path are removed.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace voxalune::files
