#pragma once
// Downloads started by our own pages (the history export): saved in the desktop's download
// folder under the page's file name, never over an existing file; every other download is refused.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace voxalune::shell {

// The page's file name without any folder part; "download" when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// A path in dir where nothing stands (no file, no link, not even a dangling one): dir/name,
// else "stem (1).ext", "stem (2).ext", …
std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view name);

// Whether file is a regular file (not a link) directly inside dir, dir's own links resolved.
bool is_saved_in(const std::filesystem::path& dir, const std::filesystem::path& file);

// The desktop's download folder, else ~/Downloads.
std::filesystem::path download_dir();

// Handles the downloads of every view of the context; saved(path) runs after each finished one.
void handle_downloads(WebKitWebContext* context, std::function<void(const std::filesystem::path&)> saved);

}  // namespace voxalune::shell
