#pragma once
// voxalune-cli: each subcommand registers itself from its own file.
#include <functional>
#include <string>
#include <vector>

namespace voxalune::cli {

// args are the words after the subcommand's name. Returns the exit status;
// return kUsage for bad arguments (the driver prints the usage text).
using Handler = std::function<int(const std::vector<std::string>& args)>;
inline constexpr int kUsage = 2;

struct Registrar {
  Registrar(std::string name, std::string usage, Handler handler);
};

// The commands of the desktop and the application library (GTK, X11, the HTTP client):
// voxalune-cli-desktop runs them, voxalune-cli hands them over to it.
inline constexpr const char* kDesktopProgram = "voxalune-cli-desktop";
inline constexpr const char* kInjectUsage = "inject --mode Type|Clipboard|CopyOnly < TEXT";
inline constexpr const char* kDeeplinkUsage = "deeplink-token URL";

// Reads all of standard input.
std::string read_stdin();

}  // namespace voxalune::cli
