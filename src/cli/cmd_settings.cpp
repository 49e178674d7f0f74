// voxalune-cli settings parse | settings load PATH
#include <iostream>

#include "cli/cli.h"
#include "lib/persistence.h"
#include "state/json.h"

namespace {

int settings_command(const std::vector<std::string>& args) {
  using namespace voxalune;
  if (args.size() == 1 && args[0] == "parse") {
    // Text that doesn't parse gives the parser's error and status 1, unlike the load form below,
    // which has no failure branch.
    auto settings = state::settings_from_text(cli::read_stdin());
    if (!settings) {
      std::cerr << settings.error() << "\n";
      return 1;
    }
    std::cout << state::settings_to_compact_json(*settings) << "\n";
    return 0;
  }
  // A second word after "parse", or "load" without a path, matches neither form and gets the usage
  // status.
  if (args.size() == 2 && args[0] == "load") {
    std::cout << state::settings_to_pretty_json(app::load_settings(args[1])) << "\n";
    return 0;
  }
  return cli::kUsage;
}

voxalune::cli::Registrar registrar("settings", "settings parse < JSON | settings load PATH", settings_command);

}  // namespace
