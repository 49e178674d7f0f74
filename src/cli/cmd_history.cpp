// voxalune-cli history load PATH
#include <iostream>

#include "cli/cli.h"
#include "lib/persistence.h"
#include "state/json.h"

namespace {

int history_command(const std::vector<std::string>& args) {
  using namespace voxalune;
  if (args.size() != 2 || args[0] != "load") return cli::kUsage;
  // The load has no error branch here, so once the two arguments are right the command prints what
  // load_history returned and reports success.
  std::cout << state::history_to_pretty_json(app::load_history(args[1])) << "\n";
  return 0;
}

voxalune::cli::Registrar registrar("history", "history load PATH", history_command);

}  // namespace
