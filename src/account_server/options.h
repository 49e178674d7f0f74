#pragma once
// The command line of the service: "--name value" options, repeated ones collected in order.
#include <expected>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace voxalune::account {

struct CommandLine {
  std::multimap<std::string, std::string> options;
  std::vector<std::string> positional;

  std::string value(const std::string& name, const std::string& fallback = {}) const;
  std::vector<std::string> values(const std::string& name) const;
  bool has(const std::string& name) const { return options.contains(name); }
};

// Every option takes a value; a word that is not an option is positional. Unknown options fail.
std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args,
                                                           const std::set<std::string>& known);

// The default data folder: $XDG_DATA_HOME (else ~/.local/share)/com.voxalune.app/account-service.
std::string default_data_dir();

}  // namespace voxalune::account
