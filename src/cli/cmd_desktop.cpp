// The desktop commands, handed over to voxalune-cli-desktop beside this program (the same
// arguments, standard input and output), so that only they load GTK, X11 and the HTTP client.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/cli.h"

namespace {

int run_desktop(const std::string& command, const std::vector<std::string>& args) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    std::cerr << "cannot find " << voxalune::cli::kDesktopProgram << ": " << error.message() << "\n";
    return 1;
  }
  const std::string program = (self.parent_path() / voxalune::cli::kDesktopProgram).string();
  std::vector<std::string> words{program, command};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::cout.flush();
  ::execv(program.c_str(), argv.data());
  std::cerr << "cannot run " << program << ": " << std::strerror(errno) << "\n";
  return 1;
}

voxalune::cli::Registrar inject("inject", voxalune::cli::kInjectUsage,
                                [](const std::vector<std::string>& args) { return run_desktop("inject", args); });
voxalune::cli::Registrar deeplink("deeplink-token", voxalune::cli::kDeeplinkUsage,
                                  [](const std::vector<std::string>& args) { return run_desktop("deeplink-token", args); });

}  // namespace
