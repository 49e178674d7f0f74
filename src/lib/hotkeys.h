#pragma once
// The dictation hotkey and the agent hotkey: registered at start-up, replaced on the page's
// request, every press and release sent to the pages as an event. Nothing here starts or stops
// a recording; the main page decides that from the events.
#include <expected>
#include <optional>
#include <string>

#include "lib/app.h"
#include "platform/global_shortcuts.h"

namespace voxalune::app {

// The handlers: "hotkey-pressed"/"hotkey-released", and for the agent hotkey a debug-log line
// then "agent-hotkey-pressed"/"agent-hotkey-released". Each holds a clone of the handle.
GlobalShortcuts::Handler dictation_hotkey_handler(const AppHandle& app);
GlobalShortcuts::Handler agent_hotkey_handler(const AppHandle& app);

// Registers the setting `hotkey`; a failure is only logged.
void register_hotkey(const AppHandle& app);
// Registers the setting `agent_hotkey` when it is set; a failure is only logged.
void register_agent_hotkey(const AppHandle& app);
// At start-up, from the settings in the state: register_hotkey, then register_agent_hotkey.
// Neither can fail the setup hook.
void register_hotkeys(const AppHandle& app);

// Replaces the dictation hotkey and stores it in the settings. When the new accelerator cannot
// be registered the old one is registered again (if it was released here), the settings stay
// as they are and the error is "Failed to register hotkey '<new>': <service error>".
std::expected<void, std::string> update_hotkey(const AppHandle& app, const std::string& new_hotkey,
                                               const std::string& old_hotkey);
// Replaces (a string) or removes (none) the agent hotkey and stores the choice in the settings.
// The accelerator released is the one in the settings. Error: "Failed to register agent hotkey
// '<new>': <service error>", the previous agent hotkey then stays released.
std::expected<void, std::string> update_agent_hotkey(const AppHandle& app, const std::optional<std::string>& new_hotkey);

}  // namespace voxalune::app
