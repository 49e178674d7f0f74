#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

#include "cli/cli.h"

namespace voxalune::cli {
namespace {

struct Entry {
  std::string usage;
  Handler handler;
};

std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> commands;
  return commands;
}

int usage() {
  std::cerr << "usage: voxalune-cli COMMAND [ARGS]\n";
  for (const auto& [name, entry] : registry()) std::cerr << "  voxalune-cli " << entry.usage << "\n";
  return kUsage;
}

}  // namespace

Registrar::Registrar(std::string name, std::string usage, Handler handler) {
  registry()[std::move(name)] = Entry{std::move(usage), std::move(handler)};
}

std::string read_stdin() {
  std::ios::sync_with_stdio(false);
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace voxalune::cli

int main(int argc, char** argv) {
  using namespace voxalune::cli;
  if (argc < 2) return usage();
  auto found = registry().find(argv[1]);
  if (found == registry().end()) return usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  int status = found->second.handler(args);
  std::cout.flush();
  if (status == kUsage) {
    std::cerr << "usage: voxalune-cli " << found->second.usage << "\n";
  }
  return status;
}
