#pragma once
// Runs the built voxalune-cli as a user would: arguments through the shell, standard input from
// a file, standard output and error collected apart.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace voxalune::testing {

struct CliRun {
  int status;
  std::string out, err;
};

inline const std::filesystem::path kCliProgram = std::filesystem::path(VOXALUNE_BINARY_DIR) / "src" / "cli" / "voxalune-cli";

// `args` are already quoted for the shell; `prefix` goes before the program (e.g. "SPDLOG_LEVEL=info").
inline CliRun run_cli(const std::filesystem::path& dir, const std::string& args, const std::string& input = "",
                      const std::string& prefix = "") {
  std::ofstream(dir / "in", std::ios::binary) << input;
  const std::string command = prefix + " '" + kCliProgram.string() + "' " + args + " <'" + (dir / "in").string() +
                              "' >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir / "out"), read_file(dir / "err")};
}

}  // namespace voxalune::testing
