#pragma once
// Helpers for the tests of the commands that talk to the network: the test application with
// both engines, a slow fake shell, and the logging facade's records captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "lib/test_app.h"
#include "llm/engine.h"
#include "loopback.h"
#include "stt/engine.h"
#include "util/log.h"

namespace voxalune::testing {

// A fake shell whose every emit takes a while: a slow consumer of progress events.
class SlowShell : public FakeShell {
 public:
  explicit SlowShell(std::chrono::microseconds delay) : delay_(delay) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::this_thread::sleep_for(delay_);
    FakeShell::emit(event, payload);
  }

 private:
  std::chrono::microseconds delay_;
};

// The numbers sent as an event, in order.
inline std::vector<double> values(const FakeShell& shell, std::string_view event) {
  std::vector<double> out;
  for (const auto& payload : shell.payloads(event)) out.push_back(payload.get<double>());
  return out;
}

// Every record of the logging facade's "voxalune_lib" target, as "level: message".
class CapturedLog {
 public:
  CapturedLog() : sink_(std::make_shared<Sink>()) {
    logger_ = log::get("voxalune_lib");
    logger_->sinks().push_back(sink_);
    previous_level_ = logger_->level();
    logger_->set_level(spdlog::level::trace);
  }
  ~CapturedLog() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(previous_level_);
  }
  std::vector<std::string> lines() const { return sink_->lines(); }
  bool contains(const std::string& text) const {
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> lines() {
      std::lock_guard lock(mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + ": " +
                       std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum previous_level_;
};

// The shared test application with both engines, for the tests of one command group.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    app->stt = std::make_shared<Guarded<stt::SttEngine>>();
    app->llm = std::make_shared<Guarded<llm::LlmEngine>>();
  }

  app::CommandResult invoke(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    return t.invoke(name, args);
  }
  std::filesystem::path models() const { return t.app_dir() / "models"; }
  const std::filesystem::path& data_home() const { return t.data.path(); }

  TestApp t;
  FakeShell& shell = t.shell;
  app::AppHandle& app = t.app;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace voxalune::testing
