#pragma once
// The command groups; each adds its commands to the table (router.cpp lists them).
#include "lib/router.h"

namespace voxalune::app {

// The groups are declared here and defined beside the behaviour they serve.

// update_hotkey, update_agent_hotkey (hotkeys.cpp).
void add_hotkey_commands(CommandTable& table);

// start_recording, stop_recording (dictation.cpp).
void add_dictation_commands(CommandTable& table);

}  // namespace voxalune::app
