/*
 * Attaches an in-memory sink to the target's spdlog logger and lowers that logger's level to
 * trace, so a test can read back what was logged. Each log call formats its record and stores it
 * as a string, and the query methods work on copies of that list. Destruction undoes both changes,
 * so overlapping captures of one target must end in reverse order of creation.
 */
#pragma once
// Collects the records of one logging target, at every level, while it lives.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "util/log.h"

namespace voxalune::testing {

class LogCapture {
 public:
  // Each record formatted by `pattern` (spdlog's pattern syntax), without a line feed.
  explicit LogCapture(const std::string& target = "voxalune_lib", const std::string& pattern = "%l: %v")
      : logger_(log::get(target)), sink_(std::make_shared<Sink>()), previous_level_(logger_->level()) {
    sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, ""));
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    logger_->set_level(previous_level_);
    std::erase(logger_->sinks(), sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> records() const { return sink_->records(); }
  // Every record, each followed by a line feed.
  std::string text() const {
    std::string out;
    for (const auto& record : records()) out += record + "\n";
    return out;
  }
  // Matches a whole record, level prefix included: with the default pattern "ready" does not match
  // "info: ready", though mentions would find it.
  bool contains(const std::string& record) const {
    const auto all = records();
    return std::find(all.begin(), all.end(), record) != all.end();
  }
  bool mentions(const std::string& part) const {
    for (const auto& record : records())
      if (record.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> records() {
      std::lock_guard lock(mutex_);
      return records_;
    }

   protected:
    // base_sink already holds mutex_ during this call, so locking it here would deadlock.
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t formatted;
      formatter_->format(msg, formatted);
      records_.emplace_back(formatted.data(), formatted.size());
    }
    void flush_() override {}

   private:
    std::vector<std::string> records_;
  };

  // Must stay declared before previous_level_, whose initializer reads the level through it.
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
  spdlog::level::level_enum previous_level_;
};

}  // namespace voxalune::testing
