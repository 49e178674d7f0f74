// voxalune-cli accel parse STRING: the accelerator in its canonical form, or the parser's error.
#include <iostream>

#include "cli/cli.h"
#include "hotkeys/accelerator.h"

namespace {

int accel(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "parse") return voxalune::cli::kUsage;
  auto parsed = voxalune::hotkeys::parse_accelerator(args[1]);
  if (!parsed) {
    std::cerr << parsed.error() << "\n";
    return 1;
  }
  std::cout << parsed->canonical() << "\n";
  return 0;
}

const voxalune::cli::Registrar registrar("accel", "accel parse ACCELERATOR  (e.g. Ctrl+Shift+Space)", accel);

}  // namespace
