#include "lib/persistence.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "state/json.h"
#include "util/atomic_file.h"
#include "util/private_files.h"
#include "util/utf8.h"

namespace voxalune::app {
namespace {

// Part of every stored path: with another value, existing settings, history and models would no
// longer be found.
constexpr const char* kAppIdentifier = "com.voxalune.app";

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() gives -1 when the system names no limit, and the fixed size is used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with found still null means that the user has no entry. pw_dir points into
  // buffer, so the path is copied out before buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> user_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    std::filesystem::path dir(xdg);
    // A relative value such as "data" is ignored and the home directory is used instead.
    if (dir.is_absolute()) return dir;
  }
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file sets the fail flag on text, not on in, so it comes back as an empty string and
  // not as a failure.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string content = std::move(text).str();
  if (!utf8::is_valid(content)) return std::nullopt;
  return content;
}

// A file that is a link is written where the link points, as writing through it would.
std::filesystem::path write_target(const std::filesystem::path& file) {
  std::filesystem::path target = file;
  // The limit ends link cycles such as a to b to a. A target that does not exist is no link and
  // ends the loop as well.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error)) break;
    std::filesystem::path link = std::filesystem::read_symlink(target, error);
    if (error) break;
    // A relative link counts from the link's own directory: /a/s.json pointing to ../b/s.json
    // gives /a/../b/s.json.
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

// One lock per file, held around each write of it.
std::mutex& lock_for(const std::filesystem::path& file) {
  static std::mutex table_mutex;
  // Entries are never erased and map nodes do not move, so the returned reference stays good after
  // table_mutex, which guards only the map, is released.
  static std::map<std::string, std::mutex> locks;
  std::error_code error;
  // Different spellings of one path, such as /d/./s.json and /d/s.json, have to give the same key
  // to share a lock.
  std::filesystem::path key = std::filesystem::weakly_canonical(file, error);
  if (error) key = file.lexically_normal();
  std::lock_guard lock(table_mutex);
  return locks[key.string()];
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  // The path, followed through links.
  const std::filesystem::path target = write_target(file);
  std::lock_guard lock(lock_for(target));
  // The directory with its missing parents (a new one private); a failure is ignored and the
  // write tried anyway.
  if (target.has_parent_path()) (void)files::create_private_directories(target.parent_path());
  // The text replaces the old file in one step, readable by its owner only; a failure is ignored.
  (void)files::replace_file(target, text, files::Access::Private);
}

}  // namespace

std::filesystem::path app_data_dir() {
  if (auto dir = user_data_dir()) return *dir / kAppIdentifier;
  return ".";
}

std::filesystem::path settings_path() { return app_data_dir() / "settings.json"; }
std::filesystem::path history_path() { return app_data_dir() / "history.json"; }
std::filesystem::path model_dir() { return app_data_dir() / "models"; }

state::Settings load_settings() { return load_settings(settings_path()); }

state::Settings load_settings(const std::filesystem::path& file) {
  // The whole file as UTF-8 text.
  auto text = read_text(file);
  if (!text) return state::Settings::defaults();
  // One settings value and nothing but white space after it.
  auto settings = state::settings_from_text(*text);
  if (!settings) return state::Settings::defaults();
  // Files from before the prompt key existed stored "en" where "auto" was meant.
  const bool has_prompt_key =
      text->find("\"claude_prompt\"") != std::string::npos || text->find("\"ai_prompt\"") != std::string::npos;
  // A file with "en" and neither prompt key gives "auto"; with either key in the text, "en" is
  // kept as a real choice.
  if (!has_prompt_key && settings->language == "en") settings->language = "auto";
  // Nothing is written back.
  return *settings;
}

std::vector<state::TranscriptEntry> load_history() { return load_history(history_path()); }

std::vector<state::TranscriptEntry> load_history(const std::filesystem::path& file) {
  auto text = read_text(file);
  if (!text) return {};
  auto history = state::history_from_text(*text);
  if (!history) return {};
  return std::move(*history);
}

void persist_settings(const state::Settings& settings) { persist_settings(settings_path(), settings); }

void persist_settings(const std::filesystem::path& file, const state::Settings& settings) {
  write_file(file, state::settings_to_pretty_json(settings));
}

void persist_history(std::span<const state::TranscriptEntry> history) { persist_history(history_path(), history); }

void add_to_history(Guarded<state::AppState>& shared, state::TranscriptEntry entry,
                    std::optional<state::RecordingStatus> status) {
  {
    auto state = shared.lock();
    state->history.insert(state->history.begin(), std::move(entry));
    if (state->history.size() > state::kHistoryLimit) state->history.resize(state::kHistoryLimit);
    if (status) state->status = *status;
  }
  auto state = shared.lock();
  persist_history(state->history);
}

void persist_history(const std::filesystem::path& file, std::span<const state::TranscriptEntry> history) {
  write_file(file, state::history_to_pretty_json(history));
}

}  // namespace voxalune::app
