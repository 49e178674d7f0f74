#pragma once
// Helpers for the tests of the commands that talk to the network: the test application with
// both engines and a slow fake shell.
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


#include "lib/test_app.h"
#include "llm/engine.h"
#include "loopback.h"
#include "stt/engine.h"
#include "support/log_capture.h"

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
