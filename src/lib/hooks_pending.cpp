// Placeholder for the setup hook's step that comes with its own feature: the global hotkeys
// replace this file with their definition.
#include "lib/hooks.h"

namespace voxalune::app {

void register_hotkeys(const AppHandle&) {}

}  // namespace voxalune::app
