#include "lib/router.h"

#include "lib/commands.h"

namespace voxalune::app {

void CommandTable::add(std::string name, CommandKind kind,
                       std::function<CommandResult(const AppHandle&, const nlohmann::json&)> run) {
  // A name added twice keeps the later command.
  commands_[std::move(name)] = Command{kind, std::move(run)};
}

// The pointer stays valid while the entry is in the table; null means an unknown name.
const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_) names.push_back(name);
  return names;
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    // One line per command group.
    add_state_commands(t);
    add_device_commands(t);
    add_settings_commands(t);
    add_model_commands(t);
    add_agent_commands(t);
    add_deep_link_commands(t);
    add_hotkey_commands(t);
    add_dictation_commands(t);
    return t;
  }();
  return table;
}

bool route(const AppHandle& app, std::string_view name, const nlohmann::json& args, Reply reply) {
  const Command* command = command_table().find(name);
  if (!command) return false;
  if (command->kind == CommandKind::Sync) {
    reply(command->run(app, args));
    return true;
  }
  // The task owns copies of the arguments, because the caller's references may be gone when it
  // runs.
  app->tasks->spawn([app, run = command->run, args, reply = std::move(reply)] { reply(run(app, args)); });
  return true;
}

std::string not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace voxalune::app
