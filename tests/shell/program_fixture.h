#pragma once
// The real program assembled in the test's own process (as run() assembles it), with the real
// embedded pages, the real setup hook and the real router, started without running the loop.
// The router also takes a few test commands, so that the page <-> native channel can be checked
// for sync and async replies and for argument refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/args.h"
#include "lib/persistence.h"
#include "lib/router.h"
#include "main/startup.h"
#include "shell/harness.h"

namespace voxalune::shell::testing {

using nlohmann::json;
using namespace std::chrono_literals;

inline CommandRouter router_with_test_commands(app::AppHandle app, std::thread::id main_thread) {
  return [app, main_thread](std::string_view window, std::string_view command, const json& args, Reply reply) {
    if (app::route(app, command, args, reply)) return;
    if (command == "test_echo") {
      reply(json{{"window", window}, {"args", args}});
    } else if (command == "test_fail") {
      reply(std::unexpected(args.value("text", std::string())));
    } else if (command == "test_async") {
      app->tasks->spawn([reply, main_thread] {
        std::this_thread::sleep_for(20ms);
        reply(json{{"on_worker", std::this_thread::get_id() != main_thread}});
      });
    } else if (command == "test_idx") {
      auto idx = app::args::unsigned_int(args, "idx", "test_idx");
      if (!idx) return reply(std::unexpected(idx.error()));
      reply(json(*idx));
    } else {
      reply(std::unexpected(app::not_found_text(command)));
    }
  };
}

class ProgramTest : public ::testing::Test {
 protected:
  // Before the shell starts: things the desktop reads once (the default browser).
  virtual void prepare() {}
  // Between assembling the program and starting its shell: the application handle's values
  // that the windows take when they are made (the account service's address).
  virtual void configured(app::App&) {}

  void SetUp() override {
    prepare();
    program_ = app::configure(Options{.data_dir = app::app_data_dir(), .secret_time_limit = 3s});
    program_->builder.invoke_handler(router_with_test_commands(program_->app, std::this_thread::get_id()));
    configured(*program_->app);
    auto context = app::build_context();
    ASSERT_TRUE(context) << context.error();
    app::build_shell(*program_, std::move(*context));
    ASSERT_TRUE(shell().start());
    ASSERT_TRUE(pump_until([&] {
      WebWindow* main = shell().window("main");
      WebWindow* overlay = shell().window("overlay");
      return main && main->loaded() && overlay && overlay->loaded();
    })) << "the pages did not load";
    // The main window appears once its page has drawn (what the page held at that moment is
    // kept for the test of it); a test's own windows come after it.
    ASSERT_TRUE(pump_until([&] {
      if (!shell().window("main")->visible()) return false;
      auto count = run_js(shell(), "main", "return document.getElementById('root').childElementCount;");
      main_drawn_when_shown_ = count && count->is_number() && *count > 0;
      return true;
    })) << "the main window never appeared";
  }

  void TearDown() override { program_.reset(); }

  Application& shell() { return *program_->shell; }
  app::AppHandle app() { return program_->app; }

  std::unique_ptr<app::Program> program_;
  bool main_drawn_when_shown_ = false;
};

}  // namespace voxalune::shell::testing
