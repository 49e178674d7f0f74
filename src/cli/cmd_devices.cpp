// voxalune-cli devices: the capture devices as the device listing reports them.
#include <iostream>

#include "audio/recorder.h"
#include "cli/cli.h"

namespace {

int devices(const std::vector<std::string>& args) {
  if (!args.empty()) return voxalune::cli::kUsage;
  std::cout << voxalune::audio::to_json(voxalune::audio::list_input_devices()) << "\n";
  return 0;
}

voxalune::cli::Registrar r("devices", "devices", devices);

}  // namespace
