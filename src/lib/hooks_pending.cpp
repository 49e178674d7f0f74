// Placeholder for the setup hook's step that comes with its own feature: the deep-link sign-in
// replaces this file with its definition.
#include "lib/hooks.h"

namespace voxalune::app {

void subscribe_deep_links(const AppHandle&) {}

}  // namespace voxalune::app
