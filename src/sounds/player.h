#pragma once
// The external command-line sound players ("paplay", "pw-play", "aplay").
#include <functional>
#include <string>
#include <vector>

namespace voxalune::sounds {

// Runs argv (argv[0] looked up on PATH) and waits for it; true when it started and exited with
// status 0. Tests put a recording fake in its place.
using PlayerRunner = std::function<bool(const std::vector<std::string>& argv)>;

// The real runner: standard output and standard error discarded, standard input inherited.
bool run_player(const std::vector<std::string>& argv);

}  // namespace voxalune::sounds
