/*
 * Splits the command line into named options and positional words, and works out the default data
 * folder. Options sit in a multimap, so a repeated one keeps all its values.
 */
#include "account_server/options.h"

#include <cstdlib>

namespace voxalune::account {

std::string CommandLine::value(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

// Equal keys stay in insertion order in a multimap, so the values come back as typed; an unused
// option gives an empty list.
std::vector<std::string> CommandLine::values(const std::string& name) const {
  std::vector<std::string> found;
  auto [first, last] = options.equal_range(name);
  for (auto it = first; it != last; ++it) found.push_back(it->second);
  return found;
}

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args,
                                                           const std::set<std::string>& known) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!word.starts_with("--")) {
      line.positional.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    if (!known.contains(name)) return std::unexpected("unknown option " + word);
    if (i + 1 >= args.size()) return std::unexpected("option " + word + " needs a value");
    // The next word is taken as the value even if it starts with "--". For example, "--port 0 x"
    // stores port = "0" and leaves "x" positional.
    line.options.emplace(name, args[++i]);
  }
  return line;
}

std::string default_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::string base;
  // An empty XDG_DATA_HOME counts as unset. The path is only built here; no folder is created.
  if (data_home && *data_home) {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : ".") + "/.local/share";
  }
  return base + "/com.voxalune.app/account-service";
}

}  // namespace voxalune::account
