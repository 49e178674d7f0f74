/*
 * Runs one command per process, chosen by name from a table that Registrar objects fill during
 * static initialization, before main starts. main takes the first word as the command, answers
 * help requests itself, and passes the remaining words to the handler. The handler's result
 * becomes the exit status, and kUsage also makes main print that command's usage line.
 */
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

// A function-local static is built on first use, so registrars in other source files can call this
// whatever order their static initializers run in.
std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> commands;
  return commands;
}

void print_usage(std::ostream& out) {
  out << "usage: voxalune-cli COMMAND [ARGS]  (voxalune-cli COMMAND --help for one command)\n";
  for (const auto& [name, entry] : registry()) out << "  voxalune-cli " << entry.usage << "\n";
}

bool asks_for_help(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "--help" || args[0] == "-h");
}

}  // namespace

Registrar::Registrar(std::string name, std::string usage, Handler handler) {
  // Assignment through the index means a repeated name replaces the earlier entry.
  registry()[std::move(name)] = Entry{std::move(usage), std::move(handler)};
}

std::string read_stdin() {
  std::ios::sync_with_stdio(false);
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace voxalune::cli

int main(int argc, char** argv) {
  using namespace voxalune::cli;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (asks_for_help(words)) {
    print_usage(std::cout);
    return 0;
  }
  if (words.empty()) {
    std::cerr << "voxalune-cli: no command given\n";
    print_usage(std::cerr);
    return kUsage;
  }
  auto found = registry().find(words[0]);
  if (found == registry().end()) {
    std::cerr << "voxalune-cli: unknown command '" << words[0] << "'\n";
    print_usage(std::cerr);
    return kUsage;
  }
  const std::vector<std::string> args(words.begin() + 1, words.end());
  // Only the first argument is tested; a later --help goes to the handler as an ordinary word.
  if (asks_for_help(args)) {
    std::cout << "usage: voxalune-cli " << found->second.usage << "\n";
    return 0;
  }
  int status = found->second.handler(args);
  // Flushed first so that the handler's output precedes the usage text on standard error.
  std::cout.flush();
  if (status == kUsage) {
    std::cerr << "voxalune-cli " << found->first << ": missing, unknown or malformed arguments\n"
              << "usage: voxalune-cli " << found->second.usage << "\n";
  }
  return status;
}
