#pragma once
// The two feedback beeps: complete WAV files carried in the program, played by an external
// player from a file in the temporary directory, each on a thread of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "sounds/player.h"

namespace voxalune::sounds {

// The WAV file bytes of "start" (880 Hz, 55 ms) and "stop" (660 Hz, 45 ms).
std::span<const std::uint8_t> start_wav();
std::span<const std::uint8_t> stop_wav();
// The sound of a kind: "start" or "stop" exactly, nothing for any other text.
std::optional<std::span<const std::uint8_t>> sound_for(std::string_view kind);

// Plays "start" or "stop" without making the caller wait; any other kind does nothing.
void play_beep(std::string_view kind);

// The temporary file of a kind: $TMPDIR (or "/tmp") joined with "voxalune-beep-<kind>.wav".
std::filesystem::path beep_path(std::string_view kind);

// Runs on the beep's thread: writes the temporary file when nothing is at its path, then tries
// the players in order on it. Something else at the path (not this user's regular file with
// exactly the sound) is never played: a fresh copy under a unique name is, then removed.
void play_impl(std::string_view kind, std::span<const std::uint8_t> wav, const PlayerRunner& run = run_player);

namespace detail {
// play_beep with the player runner chosen; true when a beep thread was started.
bool play_beep_with(std::string_view kind, PlayerRunner run);
}  // namespace detail

}  // namespace voxalune::sounds
