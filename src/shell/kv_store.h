#pragma once
// The key-value store service: JSON objects kept in files of the application data directory.
// Nothing in the program uses it; pages may.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace voxalune::shell {

class KeyValueStore {
 public:
  explicit KeyValueStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // A store name is a plain file name: letters, digits, '.', '-' and '_', not starting with '.'.
  static bool valid_name(std::string_view name);
  // A store file's contents: the object it holds, or an empty one for anything else.
  static nlohmann::json parse(std::string_view text);

  // Makes the named store the current one, reading its file (a missing or unreadable file
  // gives an empty store).
  std::expected<void, std::string> load(std::string_view name);
  nlohmann::json get(std::string_view key);  // null when the key is not set
  void set(std::string_view key, nlohmann::json value);
  // Writes the current store to its file.
  std::expected<void, std::string> save();

 private:
  nlohmann::json& current();
  std::filesystem::path directory_;
  std::string current_name_ = "store.json";
  std::map<std::string, nlohmann::json, std::less<>> stores_;
};

}  // namespace voxalune::shell
