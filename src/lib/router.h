#pragma once
// The command router: the program's 29 commands by name, sync ones run at once on the calling
// (main) thread, async ones as tasks on the run time.
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app.h"

namespace voxalune::app {

// Replies keep their keys in the order they were written (the settings reply in file order).
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
// Called exactly once per taken invocation, from the main thread (sync) or a worker (async).
using Reply = std::function<void(CommandResult)>;

enum class CommandKind { Sync, Async };

struct Command {
  CommandKind kind;
  // Decodes its own arguments (lib/args.h) and runs; the reply is its result.
  std::function<CommandResult(const AppHandle&, const nlohmann::json& args)> run;
};

class CommandTable {
 public:
  void add(std::string name, CommandKind kind,
           std::function<CommandResult(const AppHandle&, const nlohmann::json&)> run);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Every command of the program.
const CommandTable& command_table();

// Takes one invocation: false when no command has that exact name (the shell then refuses it
// with not_found_text). Otherwise reply is called once, now (sync) or when the task ends (async).
bool route(const AppHandle& app, std::string_view name, const nlohmann::json& args, Reply reply);

// "Command NAME not found"
std::string not_found_text(std::string_view name);

}  // namespace voxalune::app
