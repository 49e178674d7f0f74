#pragma once
// Test fixture for the commands that talk to the network: an application handle with a fake
// shell, a small run time and a temporary data directory; loopback servers for the model hub,
// the account service and a chat-completion service; the logging facade's records captured.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "lib/app.h"
#include "lib/router.h"
#include "llm/engine.h"
#include "loopback.h"
#include "stt/engine.h"
#include "temp_dir.h"
#include "util/log.h"
#include "util/task_pool.h"

namespace voxalune::testing {

// Records events and window requests; main-thread work runs at once on the caller's thread.
class RecordingShell : public app::Shell {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  void emit(std::string_view event, const nlohmann::json& payload) override {
    if (emit_delay_.count() > 0) std::this_thread::sleep_for(emit_delay_);
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }
  std::expected<void, std::string> run_on_main(std::function<void()> work) override {
    work();
    return {};
  }
  std::expected<void, std::string> run_on_main_and_wait(std::function<void()> work) override {
    work();
    return {};
  }
  std::expected<void, std::string> show_window(std::string_view label) override { return request("show", label); }
  std::expected<void, std::string> hide_window(std::string_view label) override { return request("hide", label); }
  std::expected<void, std::string> focus_window(std::string_view label) override { return request("focus", label); }
  void set_tray_tooltip(std::string_view) override {}
  void exit(int) override {}

  // Each emit takes this long (a slow consumer of progress).
  void set_emit_delay(std::chrono::microseconds delay) { emit_delay_ = delay; }
  void set_windows(std::set<std::string> labels) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(labels);
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<nlohmann::json> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& event : events_)
      if (event.name == name) out.push_back(event.payload);
    return out;
  }
  std::vector<double> values(std::string_view name) const {
    std::vector<double> out;
    for (const auto& payload : payloads(name)) out.push_back(payload.get<double>());
    return out;
  }
  bool wait_for(std::string_view name, std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      std::size_t seen = 0;
      for (const auto& event : events_) seen += event.name == name;
      return seen >= count;
    });
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::expected<void, std::string> request(const char* what, std::string_view label) {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(std::string(label))) return std::unexpected("window not found: " + std::string(label));
    requests_.push_back(std::string(what) + " " + std::string(label));
    return {};
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::string> requests_;
  std::set<std::string> windows_{"main", "overlay"};
  std::chrono::microseconds emit_delay_{0};
};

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

// An application handle whose data directory ($XDG_DATA_HOME) is a fresh temporary one.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    app = std::make_shared<app::App>();
    app->state = state::new_shared_state();
    app->stt = std::make_shared<Guarded<stt::SttEngine>>();
    app->llm = std::make_shared<Guarded<llm::LlmEngine>>();
    app->platform.shell = &shell;
    app->tasks = &pool;
  }

  // Runs a command as the shell would and waits for its reply.
  app::CommandResult invoke(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<app::CommandResult>>();
    auto reply = promise->get_future();
    const bool taken = app::route(app, name, args, [promise](app::CommandResult result) {
      promise->set_value(std::move(result));
    });
    if (!taken) return std::unexpected(app::not_found_text(name));
    return reply.get();
  }

  std::filesystem::path models() const { return data_.path() / "com.voxalune.app" / "models"; }
  const std::filesystem::path& data_home() const { return data_.path(); }

  TempDir data_{"voxalune-net"};
  RecordingShell shell;
  TaskPool pool{4};
  app::AppHandle app;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace voxalune::testing
