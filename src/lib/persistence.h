#pragma once
// The settings and history files in the application data directory, and the models directory.
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "state/state.h"

namespace voxalune::app {

// The user's data directory ($XDG_DATA_HOME when absolute, else ~/.local/share) joined with
// "com.voxalune.app"; "." when neither can be determined. Worked out afresh at every call.
std::filesystem::path app_data_dir();
std::filesystem::path settings_path();  // app_data_dir() / "settings.json"
std::filesystem::path history_path();   // app_data_dir() / "history.json"
std::filesystem::path model_dir();      // app_data_dir() / "models"; not created here

// The defaults on any problem (missing, unreadable, not UTF-8, not a valid settings value);
// an old file's language "en" becomes "auto".
state::Settings load_settings();
state::Settings load_settings(const std::filesystem::path& file);

// Every entry in file order; empty on any problem (one bad entry included).
std::vector<state::TranscriptEntry> load_history();
std::vector<state::TranscriptEntry> load_history(const std::filesystem::path& file);

// Write the whole file in its pretty form (directories created as needed). The new text
// replaces the old in one step, so a failed write leaves the previous file as it was; writes of
// one file are serialised. Errors are ignored.
void persist_settings(const state::Settings& settings);
void persist_settings(const std::filesystem::path& file, const state::Settings& settings);
void persist_history(std::span<const state::TranscriptEntry> history);
void persist_history(const std::filesystem::path& file, std::span<const state::TranscriptEntry> history);

// Puts the entry first in the shared history, keeps the newest kHistoryLimit and, when a status
// is given, sets it: one update under one lock, so nobody sees the entry with the old status or
// the new status without the entry. Then saves the list as it is by then (another history
// change may come between the two).
void add_to_history(Guarded<state::AppState>& shared, state::TranscriptEntry entry,
                    std::optional<state::RecordingStatus> status = std::nullopt);

}  // namespace voxalune::app
