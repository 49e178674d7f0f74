#pragma once
// Folders and files that hold a person's dictation, account or settings: readable and writable
// by their owner only (folders 0700, files 0600). Whatever is already there is tightened, as
// long as it belongs to the calling user.
#include <expected>
#include <filesystem>
#include <string>

namespace voxalune::files {

// Creates dir (0700) with its missing parents (these as usual: 0777 before the umask); a
// folder already at dir (through a link too) loses its group and other permission bits.
std::expected<void, std::string> make_private_directory(const std::filesystem::path& dir);

// Creates the missing folders up to dir, dir itself 0700 when it is new; folders that are
// already there are left as they are.
std::expected<void, std::string> create_private_directories(const std::filesystem::path& dir);

// Creates an empty file at path (0600, never through a link) unless a file is there; a regular
// file already there loses its group and other permission bits. For files that another
// library opens itself (a database, whose journal files take the database file's bits).
std::expected<void, std::string> make_private_file(const std::filesystem::path& path);

}  // namespace voxalune::files
