#include "shell/kv_store.h"

#include <fstream>
#include <sstream>

#include "util/atomic_file.h"
#include "util/private_files.h"

namespace voxalune::shell {

bool KeyValueStore::valid_name(std::string_view name) {
  // With no leading dot and no slash allowed, a name such as "../x" is refused and the file stays
  // directly inside the directory.
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> KeyValueStore::load(std::string_view name) {
  if (!valid_name(name)) return std::unexpected("invalid store name \"" + std::string(name) + "\"");
  current_name_ = std::string(name);
  std::ifstream in(directory_ / current_name_, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  // Loading a name again replaces its copy in memory, unsaved changes included. A missing file
  // leaves the text empty and so gives an empty store.
  stores_[current_name_] = parse(text.str());
  return {};
}

nlohmann::json KeyValueStore::parse(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // becomes {}.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

nlohmann::json& KeyValueStore::current() {
  auto it = stores_.find(current_name_);
  if (it == stores_.end()) {
    load(current_name_);
    it = stores_.find(current_name_);
  }
  return it->second;
}

nlohmann::json KeyValueStore::get(std::string_view key) {
  nlohmann::json& store = current();
  auto it = store.find(key);
  // A missing key reads as null, the same as a stored null.
  return it == store.end() ? nlohmann::json() : *it;
}

void KeyValueStore::set(std::string_view key, nlohmann::json value) { current()[std::string(key)] = std::move(value); }

std::expected<void, std::string> KeyValueStore::save() {
  (void)files::create_private_directories(directory_);
  std::filesystem::path path = directory_ / current_name_;
  // Whole or not at all: a write cut short leaves the previous file as it was. The pages keep
  // what the user typed here: readable by the owner only.
  auto written = files::replace_file(path, current().dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                                     files::Access::Private);
  if (!written) return std::unexpected("failed to write " + path.string() + ": " + written.error());
  return {};
}

}  // namespace voxalune::shell
