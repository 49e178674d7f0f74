// voxalune-cli cleanup --tone TONE: standard input through the rule-based cleanup.
#include <iostream>

#include "api/cleanup.h"
#include "cli/cli.h"

static int run(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--tone") return voxalune::cli::kUsage;
  std::cout << voxalune::cleanup::local_cleanup(voxalune::cli::read_stdin(), args[1]) << '\n';
  return 0;
}

static voxalune::cli::Registrar r("cleanup", "cleanup --tone neutral|formal|professional|OTHER < TEXT", run);
