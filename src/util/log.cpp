#include "util/log.h"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace voxalune::log {

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto existing = spdlog::get(target)) return existing;
  static const auto sink = [] {
    // The level of a logger made from now on: warnings, unless SPDLOG_LEVEL says otherwise.
    spdlog::set_level(spdlog::level::warn);
    spdlog::cfg::load_env_levels();
    return std::make_shared<spdlog::sinks::stderr_sink_mt>();
  }();
  auto logger = std::make_shared<spdlog::logger>(target, sink);
  spdlog::initialize_logger(logger);
  return logger;
}

}  // namespace voxalune::log
