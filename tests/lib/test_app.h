#pragma once
// An application handle wired to the fakes of support/fake_shell.h, a task pool and a temporary
// XDG_DATA_HOME, with a helper that invokes a command the way the shell does.
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app.h"
#include "support/fake_shell.h"
#include "lib/router.h"
#include "state/state.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/task_pool.h"

namespace voxalune::testing {

struct TestApp {
  explicit TestApp(FakeShell::MainThread mode = FakeShell::MainThread::Inline) : shell(mode) {
    app = std::make_shared<app::App>();
    app->state = state::new_shared_state();
    app->platform = {&shell, &shortcuts, &delivery, &sounds, nullptr};
    app->tasks = &tasks;
  }
  ~TestApp() { app.reset(); }

  // The application data directory under the temporary XDG_DATA_HOME.
  std::filesystem::path app_dir() const { return data.path() / "com.voxalune.app"; }

  // Invokes a command as the shell does: routed on the main thread, "Command X not found" when
  // no command takes it; waits for the reply (sync or async).
  app::CommandResult invoke(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto reply = std::make_shared<std::promise<app::CommandResult>>();
    auto result = reply->get_future();
    bool taken = false;
    shell.on_main([&] { taken = app::route(app, name, args, [reply](app::CommandResult r) { reply->set_value(std::move(r)); }); });
    if (!taken) return std::unexpected(app::not_found_text(name));
    return result.get();
  }

  TempDir data{"voxalune-app"};
  ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  FakeShell shell;
  FakeTextDelivery delivery{&shell};
  FakeSounds sounds;
  FakeGlobalShortcuts shortcuts;
  TaskPool tasks{4};  // declared after the fakes: its queued tasks finish before they go
  app::AppHandle app;
};

}  // namespace voxalune::testing
