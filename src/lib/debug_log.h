#pragma once
// The debug log: a plain text trace of the dictation, hotkey and agent steps, appended to
// "/tmp/voxalune-debug.log" and passed on to the logging facade.
#include <string_view>

namespace voxalune::app {

// Appends "[<unix seconds>] <message>\n" to the debug log file, then logs the message at info
// level under the target "voxalune_lib". Never fails; any thread.
void dlog(std::string_view message);

namespace detail {
inline constexpr const char* kDebugLogPath = "/tmp/voxalune-debug.log";
// dlog into another file (tests).
void dlog_to(const char* path, std::string_view message);
}  // namespace detail

}  // namespace voxalune::app
