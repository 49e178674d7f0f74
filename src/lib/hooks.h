#pragma once
// Steps of the setup hook that belong to features of their own: the deep-link sign-in and the
// global hotkeys. Each is defined beside its feature.
#include "lib/app.h"

namespace voxalune::app {

// Step 5: every URL the deep-link service announces goes to the sign-in handler, each in a
// task of its own.
void subscribe_deep_links(const AppHandle& app);

// Step 11: the dictation hotkey, then the agent hotkey, from the settings in the state.
// Neither can fail the hook.
void register_hotkeys(const AppHandle& app);

}  // namespace voxalune::app
