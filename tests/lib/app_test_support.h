#pragma once
// Helpers for tests of the application layer: the records of the logging facade as a list and
// the lines the debug log gained during a test.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "lib/debug_log.h"
#include "util/log.h"

namespace voxalune::testing {

// Records of the target "voxalune_lib" as "info: text", "error: text", ... while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()), logger_(log::get("voxalune_lib")) { logger_->sinks().push_back(sink_); }
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> records() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  bool contains(const std::string& record) const {
    for (const auto& line : records())
      if (line == record) return true;
    return false;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::string line(spdlog::level::to_string_view(msg.level).data(), spdlog::level::to_string_view(msg.level).size());
      line += ": ";
      line.append(msg.payload.data(), msg.payload.size());
      std::lock_guard lock(lines_mutex);
      lines.push_back(std::move(line));
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

// The messages appended to the debug log since construction (the file is shared by every
// process on the machine: look for lines that carry something of the test's own).
class DebugLogTail {
 public:
  DebugLogTail() {
    std::error_code ec;
    auto size = std::filesystem::file_size(app::detail::kDebugLogPath, ec);
    offset_ = ec ? 0 : size;
  }
  std::vector<std::string> messages() const {
    std::ifstream in(app::detail::kDebugLogPath, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      auto close = line.find("] ");
      if (line.starts_with("[") && close != std::string::npos) out.push_back(line.substr(close + 2));
    }
    return out;
  }
  bool contains(const std::string& message) const {
    for (const auto& m : messages())
      if (m == message) return true;
    return false;
  }

 private:
  std::uintmax_t offset_ = 0;
};

}  // namespace voxalune::testing
