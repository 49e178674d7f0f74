#pragma once
// The levelled logging facade: one spdlog logger per target ("voxalune_lib",
// "voxalune_lib::audio", ...), all writing to standard error, where the desktop's journal
// picks them up. Warnings and errors by default; SPDLOG_LEVEL (spdlog's usual setting, e.g.
// "info" or "voxalune_lib::stt=debug") asks for more. Info records carry dictated text, so
// they stay off unless asked for. Never pass a token or an API key to it.
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace voxalune::log {

// The logger for a target, created on first use (thread-safe).
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace voxalune::log
