#include "util/log.h"

#include <spdlog/spdlog.h>

namespace voxalune::log {

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto existing = spdlog::get(target)) return existing;
  auto logger = std::make_shared<spdlog::logger>(target);
  logger->set_level(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace voxalune::log
