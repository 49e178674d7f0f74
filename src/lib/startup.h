#pragma once
// The program's start-up: the shared state, the shell with its services, the four registered
// states, the setup hook and the command router, the built-in configuration context, and the
// shell's event loop.
#include <expected>
#include <string>

#include "lib/app.h"
#include "lib/platform/sounds.h"
#include "lib/platform/text_delivery.h"
#include "shell/application.h"
#include "util/task_pool.h"

namespace voxalune::app {

// Runs the program and ends the process with its exit code when the event loop ends (the tray's
// "Quit": 0). Fatal start-up failures print one line on standard error.
[[noreturn]] void run();

// Everything the program assembles around the shell. Tests that drive the real program in
// their own process use it as run() does.
struct Program {
  AppHandle app;
  shell::Builder builder;  // steps 2 and 4; a test may swap the router before build_shell
  std::unique_ptr<Sounds> sounds;
  std::unique_ptr<TextDelivery> delivery;
  std::unique_ptr<TaskPool> tasks;
  std::unique_ptr<shell::Application> shell;

  // Tasks still running use the shell: they end (let go of any wait for the main thread) before
  // the shell goes.
  ~Program();
};

// Steps 1 to 4: the state, the shell's services, the four registered states, the setup hook and
// the command router.
std::unique_ptr<Program> configure(shell::Options options);
// The shell from the context (step 6 before the loop), wired into the application handle.
void build_shell(Program& program, shell::Context context);

// The built-in configuration context: the configuration record with its permission tables and
// the embedded page files. Built on a thread of its own with an 8 MiB stack.
std::expected<shell::Context, std::string> build_context();

}  // namespace voxalune::app
