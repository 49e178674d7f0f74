#pragma once
// Replacing a file whole, so that readers see either the old content or the new, never a mix
// or a cut-off file, and so that a link planted at the path is replaced, not followed.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace voxalune::files {

// Who may read the file that replace_file writes.
enum class Access {
  Kept,     // the permission bits of the regular file already at path; a new one 0666 before the umask
  Private,  // the owner only (0600), whatever the file already at path allowed
};

// Writes bytes to a new file in the same directory as path (created exclusively, never through
// a link, with the permission bits that access says),
// syncs it and renames it over path. On failure the file at path is untouched and the error
// text names the failed step. After a write, the temporary files that ended writers (killed
// mid-write) left beside path are removed once they are an hour old.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              Access access = Access::Kept);

}  // namespace voxalune::files
