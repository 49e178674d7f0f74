#pragma once
// Delivery of finished text into the focused X11 application or onto the clipboard.
#include <expected>
#include <string>

#include "state/state.h"

namespace voxalune::inject {

// Stateless: each call opens the X connections it needs and closes them before it returns.
// Call on the main (GTK) thread only, in a program that called XInitThreads() first (keys are
// sent from a worker thread). While keys are being sent, the main thread keeps answering
// clipboard requests and handling our own windows' X events, but runs no other main-loop work.
// GTK is initialised on its X11 backend by the first clipboard use if nobody has yet.
// Errors are the plain texts of the input-simulation and clipboard layers.
struct TextInjector {
  // Types the text ("Type"), pastes it with Ctrl+V ("Clipboard") or only copies it ("CopyOnly").
  static std::expected<void, std::string> inject(const std::string& text, state::InjectionMode mode);
  // Replaces the CLIPBOARD text (UTF-8) and hands it to the clipboard manager, if one runs.
  static std::expected<void, std::string> copy_to_clipboard(const std::string& text);
};

}  // namespace voxalune::inject
