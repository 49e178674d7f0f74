#pragma once
// The levelled logging facade: one spdlog logger per target ("voxalune_lib",
// "voxalune_lib::audio", ...). No sink is connected unless someone attaches one,
// so records go nowhere by default. Never pass a token or an API key to it.
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace voxalune::log {

// The logger for a target, created on first use (thread-safe).
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace voxalune::log
