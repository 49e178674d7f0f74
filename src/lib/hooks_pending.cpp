// Placeholders for the setup hook's steps that come with their own features: the deep-link
// sign-in and the global hotkeys replace this file with their definitions.
#include "lib/hooks.h"

namespace voxalune::app {

void subscribe_deep_links(const AppHandle&) {}

void register_hotkeys(const AppHandle&) {}

}  // namespace voxalune::app
