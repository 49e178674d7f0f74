#pragma once
// The command groups; each adds its commands to the table (router.cpp lists them).
#include "lib/router.h"

namespace voxalune::app {

// The groups are declared here and defined beside the behaviour they serve.

// get_status, get_settings, get_history, delete_history_entry, clear_history, is_model_loaded,
// is_llm_loaded (commands_state.cpp).
void add_state_commands(CommandTable& table);

// list_audio_devices, play_sound, copy_to_clipboard, reinject_text (commands_devices.cpp).
void add_device_commands(CommandTable& table);

// save_settings (commands_settings.cpp).
void add_settings_commands(CommandTable& table);

// load_model, load_llm_model, download_model, download_llm_model, is_llm_model_downloaded,
// delete_llm_model, get_app_models (models.cpp).
void add_model_commands(CommandTable& table);

// set_agent_mode, emit_agent_thinking, call_agent_api, save_agent_response (agent.cpp).
void add_agent_commands(CommandTable& table);

// get_pending_deep_link, clear_pending_deep_link (deep_link.cpp).
void add_deep_link_commands(CommandTable& table);

// update_hotkey, update_agent_hotkey (hotkeys.cpp).
void add_hotkey_commands(CommandTable& table);

// start_recording, stop_recording (dictation.cpp).
void add_dictation_commands(CommandTable& table);

}  // namespace voxalune::app
