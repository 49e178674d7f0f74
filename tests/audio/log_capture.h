/*
 * Attaches a string-backed sink to a named spdlog logger, so a test can read the level and message
 * of what was logged; destruction detaches only that sink.
 */
#pragma once
// Collects the records of one logging target while it lives.
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "util/log.h"

namespace voxalune::test {

class LogCapture {
 public:
  explicit LogCapture(const std::string& target)
      : logger_(voxalune::log::get(target)), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }
  std::string text() {
    logger_->flush();
    return stream_.str();
  }

 private:
  // Declared first because the sink keeps a reference to it.
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace voxalune::test
