// A run of the real program in a process of its own for the page-storage test: "write" stores a
// value in the main page's localStorage and ends the process at once, as "Quit" does; "read"
// prints what the main page finds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "lib/persistence.h"
#include "main/startup.h"
#include "shell/harness.h"

using namespace voxalune;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string phase = argv[1];
  auto program = app::configure(shell::Options{.data_dir = app::app_data_dir()});
  auto context = app::build_context();
  if (!context) return 3;
  app::build_shell(*program, std::move(*context));
  if (!program->shell->start()) return 4;
  bool loaded = shell::testing::pump_until([&] {
    auto* main = program->shell->window("main");
    return main && main->loaded();
  });
  if (!loaded) return 5;
  std::string body = phase == "write"
                         ? "localStorage.setItem('vl:test:probe', 'kept-across-restarts'); return 'written';"
                         : "return localStorage.getItem('vl:test:probe');";
  auto result = shell::testing::run_js(*program->shell, "main", body);
  if (!result) return 6;
  std::printf("%s\n", result->is_string() ? result->get<std::string>().c_str() : result->dump().c_str());
  std::fflush(stdout);
  std::_Exit(0);
}
