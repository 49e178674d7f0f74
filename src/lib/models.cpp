/*
 * Finds, fetches, checks, loads and deletes the speech and language model files under model_dir().
 * The load and download commands copy what they need from the settings under a short state lock
 * and then work without it. Missing files go through fetch_file, which runs one download per path
 * at a time and forwards its progress to the windows. A load helper then hands the files to its
 * engine and sets the loaded flag in the shared state.
 */
#include "lib/models.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "lib/account_service.h"
#include "lib/commands.h"
#include "lib/args.h"
#include "lib/persistence.h"
#include "llm/engine.h"
#include "state/model_hub.h"
#include "stt/downloader.h"
#include "stt/engine.h"
#include "util/channel.h"
#include "util/log.h"
#include "util/text.h"
#include "util/path_locks.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using state::LlmModel;
using state::WhisperModel;

constexpr std::size_t kProgressRoom = 100;

std::shared_ptr<spdlog::logger> logger() { return log::get("voxalune_lib"); }

std::string os_error(int error) { return std::system_category().message(error); }

// Present: its metadata can be read.
bool present(const fs::path& path) {
  // stat() follows links, so a dangling link counts as absent, while a directory of that name
  // counts as present.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// No separator is added: "base" and "/file" give "base/file", so the slash has to come from one of
// the two parts.
std::string join(std::string_view base, std::string_view path) {
  std::string url(base);
  url.append(path);
  return url;
}

// Downloads of one file made by these commands: a second one waits for the first and then
// finds the file there, instead of fetching it all again.
PathLocks& fetch_locks() {
  static PathLocks locks;
  return locks;
}

// Emits every value received on the channel, mapped, as `event` to all windows. It runs on a
// thread of its own: a forwarding task queued behind busy workers could leave the downloader
// waiting on a full channel for good. finish() waits until every queued value was emitted.
class ProgressForwarder {
 public:
  ProgressForwarder(AppHandle app, std::string event, std::function<double(double)> map)
      : channel_(Channel<double>::make(kProgressRoom)) {
    // The lambda keeps its own copies of the app handle and the channel and never touches this
    // object. Its loop ends once receive() gives no value.
    auto forward = [app, event = std::move(event), map = std::move(map), channel = channel_] {
      while (auto value = channel->receive()) app->shell().emit(event, map(*value));
    };
    try {
      // The thread gets a copy of forward, so the original is still whole for the fallback when no
      // thread can be started.
      thread_ = std::thread(forward);
    } catch (const std::system_error&) {
      app->tasks->spawn(forward);  // no thread to be had: the run time's pool then
    }
  }
  ~ProgressForwarder() { finish(); }
  ProgressForwarder(const ProgressForwarder&) = delete;
  ProgressForwarder& operator=(const ProgressForwarder&) = delete;

  // The sending end for the downloader, which closes the channel when it returns.
  std::shared_ptr<Channel<double>> sender() const { return channel_; }

  void finish() {
    // Closing comes first, because a join while the thread still waits in receive() would never
    // return. The destructor calls finish() again, so close() has to bear repetition, and
    // joinable() skips the second join.
    channel_->close();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<Channel<double>> channel_;
  std::thread thread_;
};

// The outcome of one fetch: fetched, found already there (another download brought it while
// this one waited), or the downloader's error text.
enum class Fetch { Fetched, AlreadyThere };

std::expected<Fetch, std::string> fetch_file(const AppHandle& app, const std::string& url, const fs::path& path,
                                             std::string event, std::function<double(double)> map) {
  auto held = fetch_locks().acquire(path);
  std::lock_guard one_fetch(*held);
  // Looked up under the lock, because the caller's own check came before a possible wait. No
  // forwarder exists yet, so this outcome emits no progress.
  if (present(path)) return Fetch::AlreadyThere;
  ProgressForwarder forwarder(app, std::move(event), std::move(map));
  auto done = stt::download_model(url, path, forwarder.sender());
  // Joins the forwarding thread before the result is looked at, so the events it emits come ahead
  // of the command's reply.
  forwarder.finish();
  if (!done) return std::unexpected(done.error());
  return Fetch::Fetched;
}

// Loads with the engine lock held for the whole load; the flag is set inside it.
CommandResult load_speech_model(const AppHandle& app, const fs::path& path, const char* reply) {
  // Engine lock first, then the state lock for one assignment. Code that needs both has to keep
  // this order, or two threads could block each other.
  auto engine = app->stt->lock();
  if (auto loaded = engine->load_model(path); !loaded) return std::unexpected(loaded.error());
  app->state->lock()->model_loaded = true;
  return ordered_json(reply);
}

CommandResult load_language_model(const AppHandle& app, const fs::path& model_path, const fs::path& tokenizer_path,
                                  const std::string& architecture, const char* reply) {
  auto engine = app->llm->lock();
  // A failed load returns before the flag is written, so llm_loaded keeps its earlier value.
  if (auto loaded = engine->load_model(model_path, tokenizer_path, architecture); !loaded)
    return std::unexpected(loaded.error());
  app->state->lock()->llm_loaded = true;
  return ordered_json(reply);
}

struct SpeechSelection {
  std::string file_name;
  std::string url;
};

// Holds copies, so a running command is not affected when the settings change after the state lock
// is released.
struct LanguageSelection {
  std::string model_file;
  std::string tokenizer_file;
  std::string architecture;
  std::string model_url;
  std::string tokenizer_url;
};

LanguageSelection selected_language_model(const AppHandle& app) {
  auto locked = app->state->lock();
  // The choice is read once and all five strings derive from it, so a model is never paired with
  // another model's tokenizer.
  const LlmModel model = locked->settings.llm_model;
  return {std::string(state::file_name(model)), std::string(state::tokenizer_file_name(model)),
          std::string(state::architecture(model)), model_download_url(app->model_hub_url, model),
          tokenizer_download_url(app->model_hub_url, model)};
}

CommandResult load_model(const AppHandle& app, const nlohmann::json&) {
  std::string file_name = std::string(state::file_name(app->state->lock()->settings.whisper_model));
  const fs::path path = model_dir() / file_name;
  if (!present(path)) return std::unexpected("Model not downloaded yet: " + file_name);
  return load_speech_model(app, path, "Model loaded from cache");
}

CommandResult load_llm_model(const AppHandle& app, const nlohmann::json&) {
  const LanguageSelection selected = selected_language_model(app);
  const fs::path dir = model_dir();
  const fs::path model_path = dir / selected.model_file;
  const fs::path tokenizer_path = dir / selected.tokenizer_file;
  // Presence is enough here; the tokenizer's content is checked by is_llm_model_downloaded and
  // download_llm_model.
  if (!present(model_path) || !present(tokenizer_path))
    return std::unexpected("LLM model not downloaded yet: " + selected.model_file);
  return load_language_model(app, model_path, tokenizer_path, selected.architecture, "LLM loaded from cache");
}

CommandResult download_model(const AppHandle& app, const nlohmann::json& args) {
  // Two layers: the expected fails when the argument cannot be decoded, and the optional inside is
  // empty when no override was given.
  auto override_url = args::optional_string(args, "overrideUrl", "download_model");
  if (!override_url) return std::unexpected(override_url.error());

  SpeechSelection selected;
  {
    // The block ends the state lock before the load and the download, since load_speech_model
    // locks the state again and a download can take long.
    auto locked = app->state->lock();
    const WhisperModel model = locked->settings.whisper_model;
    selected = {std::string(state::file_name(model)),
                override_url->value_or(model_download_url(app->model_hub_url, model))};
  }
  const fs::path path = model_dir() / selected.file_name;
  // A file already on disk is loaded without taking the fetch lock, and an override URL then has
  // no effect.
  if (present(path)) return load_speech_model(app, path, "already_exists");
  auto fetched = fetch_file(app, selected.url, path, "download-progress", [](double value) { return value; });
  if (!fetched) return std::unexpected(fetched.error());
  if (*fetched == Fetch::AlreadyThere) return load_speech_model(app, path, "already_exists");
  return load_speech_model(app, path, "downloaded");
}

CommandResult download_llm_model(const AppHandle& app, const nlohmann::json& args) {
  auto override_url = args::optional_string(args, "overrideUrl", "download_llm_model");
  if (!override_url) return std::unexpected(override_url.error());
  auto override_tok_url = args::optional_string(args, "overrideTokUrl", "download_llm_model");
  if (!override_tok_url) return std::unexpected(override_tok_url.error());

  LanguageSelection selected = selected_language_model(app);
  if (*override_url) selected.model_url = **override_url;
  if (*override_tok_url) selected.tokenizer_url = **override_tok_url;

  const fs::path dir = model_dir();
  const fs::path model_path = dir / selected.model_file;
  const fs::path tokenizer_path = dir / selected.tokenizer_file;
  {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return std::unexpected("Failed to create model dir: " + error.message());
  }

  // False for a missing file as well as a malformed one; the presence test below tells them apart.
  // A malformed file has to go, because fetch_file takes any file at the path as already fetched.
  bool tokenizer_valid = tokenizer_is_valid(tokenizer_path);
  if (!tokenizer_valid && present(tokenizer_path)) {
    logger()->warn("Corrupt tokenizer file detected, removing: {}", text::quoted(tokenizer_path.native()));
    ::unlink(tokenizer_path.c_str());
  }

  if (tokenizer_valid && present(model_path))
    return load_language_model(app, model_path, tokenizer_path, selected.architecture, "already_exists");

  // Read after the removal above. Both answers are fixed before the first download, because the
  // tokenizer's progress scale depends on whether the model follows.
  const bool fetch_tokenizer = !present(tokenizer_path);
  const bool fetch_model = !present(model_path);
  bool fetched_any = false;

  // Stays false when another download brought the tokenizer: this call then sent no tokenizer
  // progress, so the model's starts at 0 instead of 5.
  bool tokenizer_fetched = false;
  if (fetch_tokenizer) {
    auto fetched = fetch_file(app, selected.tokenizer_url, tokenizer_path, "llm-download-progress",
                              [fetch_model](double value) { return tokenizer_progress(value, fetch_model); });
    if (!fetched) return std::unexpected("Tokenizer download failed: " + fetched.error());
    if (*fetched == Fetch::Fetched) {
      logger()->info("Tokenizer downloaded: {}", text::quoted(tokenizer_path.native()));
      tokenizer_fetched = fetched_any = true;
    }
  }

  if (fetch_model) {
    auto fetched = fetch_file(app, selected.model_url, model_path, "llm-download-progress",
                              [tokenizer_fetched](double value) { return model_progress(value, tokenizer_fetched); });
    if (!fetched) return std::unexpected(fetched.error());
    // One file fetched here is enough for the reply "downloaded", even if the other arrived
    // through another command.
    fetched_any = fetched_any || *fetched == Fetch::Fetched;
  }

  // Files that another download brought in the meantime count as already there.
  const bool someone_else = (fetch_tokenizer || fetch_model) && !fetched_any;
  return load_language_model(app, model_path, tokenizer_path, selected.architecture,
                             someone_else ? "already_exists" : "downloaded");
}

CommandResult is_llm_model_downloaded(const AppHandle& app, const nlohmann::json&) {
  // The application-state lock is held until the answer is known.
  auto locked = app->state->lock();
  const LlmModel model = locked->settings.llm_model;
  const fs::path dir = model_dir();
  if (!present(dir / state::file_name(model))) return ordered_json(false);
  // The tokenizer has to parse too, the same test that lets download_llm_model load at once
  // without fetching.
  return ordered_json(tokenizer_is_valid(dir / state::tokenizer_file_name(model)));
}

// Unloads the engine and clears the flag even when there is no file to remove. The tokenizer stays
// on disk, so a later download can reuse it if it is still valid.
CommandResult delete_llm_model(const AppHandle& app, const nlohmann::json&) {
  const fs::path path = model_dir() / state::file_name(app->state->lock()->settings.llm_model);
  app->llm->lock()->unload();
  app->state->lock()->llm_loaded = false;
  if (!present(path)) return ordered_json(nullptr);
  if (::unlink(path.c_str()) != 0) return std::unexpected("Failed to delete LLM model: " + os_error(errno));
  logger()->info("Deleted LLM model: {}", text::quoted(path.native()));
  return ordered_json(nullptr);
}

// The member names of data.<key> when that is an object, in ascending byte order.
ordered_json member_names(const nlohmann::json& data, const char* key) {
  std::vector<std::string> names;
  // Anything but an object, at the top or under the key, leaves the list empty, and the result is
  // an empty array.
  if (data.is_object()) {
    auto it = data.find(key);
    if (it != data.end() && it->is_object())
      for (const auto& [name, value] : it->items()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return ordered_json(names);
}

CommandResult get_app_models(const AppHandle& app, const nlohmann::json&) {
  auto body = account_get(account_url(app->api_base_url, "/app/models"));
  if (!body) return std::unexpected(body.error());
  // The key is tested first, because operator[] on a non-const object would insert a missing one
  // as null.
  const nlohmann::json data = body->is_object() && body->contains("data") ? (*body)["data"] : nlohmann::json();
  ordered_json reply = ordered_json::object();
  reply["llm"] = member_names(data, "llm");
  reply["whisper"] = member_names(data, "whisper");
  return reply;
}

}  // namespace

std::string model_download_url(std::string_view hub_url, WhisperModel model) { return join(hub_url, hub_path(model)); }
std::string model_download_url(std::string_view hub_url, LlmModel model) { return join(hub_url, hub_path(model)); }
std::string tokenizer_download_url(std::string_view hub_url, LlmModel model) {
  return join(hub_url, tokenizer_hub_path(model));
}

bool tokenizer_is_valid(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes;
  try {
    // The iterators read the stream buffer directly, so an exception from it is not turned into a
    // stream flag. An empty file gives an empty string, which accept() rejects.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;  // a read error (a directory opens, but reading it fails)
  }
  if (in.bad()) return false;
  // accept() takes one value and allows nothing but white space after it.
  return nlohmann::json::accept(bytes);
}

// With the model to follow, 80 becomes 80 * 5 / 100 = 4; otherwise it stays 80. The 5 has to match
// the offset in model_progress, or the bar would jump between the files.
double tokenizer_progress(double value, bool model_follows) {
  const double share = model_follows ? 5.0 : 100.0;
  return value * share / 100.0;
}

// With offset 5, 0 gives 5, 20 gives 5 + 20 * 95 / 100 = 24 and 100 gives 100. Without an offset
// the value passes unchanged.
double model_progress(double value, bool tokenizer_fetched) {
  const double offset = tokenizer_fetched ? 5.0 : 0.0;
  return offset + value * (100.0 - offset) / 100.0;
}

// Loads, downloads and the catalogue request are Async, because route runs Sync commands on the
// calling thread, which would be held up for their whole length.
void add_model_commands(CommandTable& table) {
  table.add("load_model", CommandKind::Async, load_model);
  table.add("load_llm_model", CommandKind::Async, load_llm_model);
  table.add("download_model", CommandKind::Async, download_model);
  table.add("download_llm_model", CommandKind::Async, download_llm_model);
  table.add("is_llm_model_downloaded", CommandKind::Sync, is_llm_model_downloaded);
  table.add("delete_llm_model", CommandKind::Sync, delete_llm_model);
  table.add("get_app_models", CommandKind::Async, get_app_models);
}

}  // namespace voxalune::app
