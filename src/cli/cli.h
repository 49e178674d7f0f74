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

// Reads all of standard input.
std::string read_stdin();

}  // namespace voxalune::cli
