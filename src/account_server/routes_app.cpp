// The calls made before sign-in: the update check and the model catalogue.
#include "account_server/envelope.h"
#include "account_server/release.h"
#include "account_server/server.h"
#include "state/model_hub.h"

namespace voxalune::account {

namespace {

using Method = Routes::Method;

// Answers "force", "optional" or "none" for the version the caller reports, which is echoed back
// trimmed.
void check_version(Routes& routes, const httplib::Request& req, httplib::Response& res) {
  std::string version = trimmed(req.get_param_value("v"));
  if (version.empty()) fail(422, "The v field is required.");
  std::optional<Release> release;
  {
    // The lock covers only the read. The release holds its own strings, so comparing and answering
    // go on without the database.
    auto lock = routes.db().lock();
    release = read_release(routes.db());
  }
  // With no release stored, the caller's own version is given as the latest, so the usual fields
  // are present and no update is announced.
  if (!release) {
    return send_data(res, ordered_json{{"update_type", "none"},
                                       {"current_version", version},
                                       {"latest_version", version},
                                       {"release_notes", ordered_json::array()}});
  }
  std::string type = "none";
  // The minimum is tested first because a version below it is normally below the latest too. With
  // minimum 1.2.0 and latest 1.4.0, 1.1.9 gives "force", 1.3.0 gives "optional", and 1.4.0 or
  // 1.5.0 gives "none".
  if (compare_versions(version, release->minimum_version) < 0) {
    type = "force";
  } else if (compare_versions(version, release->latest_version) < 0) {
    type = "optional";
  }
  ordered_json data{{"update_type", type},
                    {"current_version", version},
                    {"latest_version", release->latest_version},
                    {"release_notes", release->release_notes}};
  // Without an address the key is left out altogether, not sent as null.
  if (release->download_url) data["download_url"] = *release->download_url;
  send_data(res, data);
}

// Every speech model and language model, at its address under the configured model hub.
void model_catalogue(Routes& routes, const httplib::Request&, httplib::Response& res) {
  // The paths are appended to this text as they are, so the slash between them must come from the
  // setting or from the path.
  const std::string& hub = routes.options().model_hub_url;
  ordered_json whisper = ordered_json::object();
  for (state::WhisperModel model : state::kAllWhisperModels)
    whisper[std::string(state::spelling(model))] = hub + std::string(state::hub_path(model));
  ordered_json llm = ordered_json::object();
  for (state::LlmModel model : state::kAllLlmModels) {
    // A language model needs two addresses, its model and its tokenizer, where a speech model has
    // a single one.
    llm[std::string(state::spelling(model))] = {{"model", hub + std::string(state::hub_path(model))},
                                                {"tokenizer", hub + std::string(state::tokenizer_hub_path(model))}};
  }
  send_data(res, ordered_json{{"whisper", whisper}, {"llm", llm}});
}

}  // namespace

// Handlers registered with open receive no user id, unlike those registered with signed_in.
void add_app_routes(Routes& routes) {
  routes.open(Method::Get, "/app/version", check_version);
  routes.open(Method::Get, "/app/models", model_catalogue);
}

}  // namespace voxalune::account
