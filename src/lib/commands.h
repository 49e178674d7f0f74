#pragma once
// The command groups; each adds its commands to the table (router.cpp lists them).
#include "lib/router.h"

namespace voxalune::app {

// The groups are declared here and defined beside the behaviour they serve.

// get_status, get_settings, get_history, delete_history_entry, clear_history,
// list_audio_devices, is_model_loaded, is_llm_loaded, play_sound, copy_to_clipboard,
// reinject_text (commands_simple.cpp).
void add_simple_commands(CommandTable& table);

// save_settings (commands_settings.cpp).
void add_settings_commands(CommandTable& table);

// update_hotkey, update_agent_hotkey (hotkeys.cpp).
void add_hotkey_commands(CommandTable& table);

// start_recording, stop_recording (dictation.cpp).
void add_dictation_commands(CommandTable& table);

}  // namespace voxalune::app
