// voxalune-cli deeplink-token URL: the token of a deep link as the sign-in takes it from the
// URL, and a line feed; exit status 1 when the URL carries none.
#include <iostream>

#include "cli/cli.h"
#include "lib/deep_link.h"

namespace {

int deeplink_token(const std::vector<std::string>& args) {
  if (args.size() != 1) return voxalune::cli::kUsage;
  auto token = voxalune::app::parse_deep_link_token(args[0]);
  if (!token) {
    std::cerr << "deeplink-token: the link carries no token\n";
    return 1;
  }
  std::cout << *token << "\n";
  return 0;
}

const voxalune::cli::Registrar registrar("deeplink-token", "deeplink-token URL", deeplink_token);

}  // namespace
