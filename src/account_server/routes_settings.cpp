// The server copy of the settings (/config) and the agent settings (the agent hotkey).
#include "account_server/envelope.h"
#include "account_server/server.h"

namespace voxalune::account {

namespace {

using Method = Routes::Method;

enum class Kind { Text, Flag };
struct ConfigKey {
  const char* name;
  Kind kind;
};
// The ten keys the settings tab sends, in its order; no other key is kept.
constexpr ConfigKey kConfigKeys[] = {
    {"whisper_model", Kind::Text}, {"llm_enabled", Kind::Flag}, {"llm_model", Kind::Text},
    {"llm_behavior", Kind::Text},  {"injection_mode", Kind::Text}, {"language", Kind::Text},
    {"tone", Kind::Text},          {"sound_enabled", Kind::Flag},  {"hotkey", Kind::Text},
    {"ai_prompt", Kind::Text}};
constexpr std::size_t kConfigTextLimit = 10000;
constexpr std::size_t kHotkeyLimit = 100;

// All ten keys, each of its type: the page merges the copy key by key, so a partial copy would
// hand it holes.
ordered_json config_from(const json& body) {
  ordered_json config = ordered_json::object();
  for (const ConfigKey& key : kConfigKeys) {
    if (key.kind == Kind::Flag) {
      config[key.name] = required_bool(body, key.name);
      continue;
    }
    auto text = optional_text(body, key.name, kConfigTextLimit);
    if (!text) fail(422, std::string("The ") + key.name + " field is required.");
    config[key.name] = *text;
  }
  return config;
}

void put_config(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  ordered_json config = config_from(object_body(req));
  Database& db = routes.db();
  auto lock = db.lock();
  db.prepare("INSERT INTO user_config (user_id, body) VALUES (?, ?) ON CONFLICT (user_id) DO UPDATE SET body = excluded.body")
      .bind(user).bind(config.dump()).run();
  send_data(res, config);
}

// No copy stored yet: success with null data, which the page does not merge.
void get_config(Routes& routes, const httplib::Request&, httplib::Response& res, std::int64_t user) {
  Database& db = routes.db();
  auto lock = db.lock();
  auto query = db.prepare("SELECT body FROM user_config WHERE user_id = ?");
  query.bind(user);
  if (!query.step()) return send_data(res, nullptr);
  send_data(res, ordered_json::parse(query.text(0)));
}

void get_agent_settings(Routes& routes, const httplib::Request&, httplib::Response& res, std::int64_t user) {
  Database& db = routes.db();
  auto lock = db.lock();
  auto query = db.prepare("SELECT hotkey FROM agent_settings WHERE user_id = ?");
  query.bind(user);
  ordered_json hotkey = nullptr;
  if (query.step() && !query.is_null(0)) hotkey = query.text(0);
  send_data(res, ordered_json{{"hotkey", hotkey}});
}

void put_agent_settings(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  json body = object_body(req);
  if (!body.contains("hotkey")) fail(422, "The hotkey field is required.");
  // null (or an empty text) removes the agent hotkey.
  auto hotkey = optional_text(body, "hotkey", kHotkeyLimit);
  if (hotkey && hotkey->empty()) hotkey.reset();
  Database& db = routes.db();
  auto lock = db.lock();
  db.prepare(
        "INSERT INTO agent_settings (user_id, hotkey) VALUES (?, ?) "
        "ON CONFLICT (user_id) DO UPDATE SET hotkey = excluded.hotkey")
      .bind(user).bind(hotkey).run();
  send_data(res, ordered_json{{"hotkey", hotkey ? ordered_json(*hotkey) : ordered_json(nullptr)}});
}

}  // namespace

void add_settings_routes(Routes& routes) {
  routes.signed_in(Method::Get, "/config", get_config);
  routes.signed_in(Method::Put, "/config", put_config);
  routes.signed_in(Method::Get, "/agent/settings", get_agent_settings);
  routes.signed_in(Method::Put, "/agent/settings", put_agent_settings);
}

}  // namespace voxalune::account
