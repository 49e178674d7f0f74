#pragma once
// The local account service: an HTTP server on loopback answering the program's and the pages'
// calls in the reply envelope, with its accounts and their data in one SQLite file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "account_server/database.h"
#include "account_server/http_server.h"
#include "account_server/sign_in_guard.h"

namespace voxalune::account {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8790;  // 0: any free port
  // Holds the avatars, and the database unless db_path names another file.
  std::filesystem::path data_dir;
  std::filesystem::path db_path;
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  std::size_t max_avatar_bytes = 2 * 1024 * 1024;
  // Origins whose pages may call the service from a browser (CORS).
  std::vector<std::string> allowed_origins = {"voxalune-app://localhost"};
  // Base URL of the model hub the catalogue points at.
  std::string model_hub_url;
  // Base URL under which the service's own files (avatars) are reachable; empty: http://host:port.
  std::string public_url;
  std::chrono::seconds deep_link_lifetime{300};
};

// What a group of routes needs: the HTTP server to register with, the database, the options.
class Routes {
 public:
  using Handler = std::function<void(Routes&, const httplib::Request&, httplib::Response&)>;
  using SignedInHandler = std::function<void(Routes&, const httplib::Request&, httplib::Response&, std::int64_t user)>;
  enum class Method { Get, Post, Put, Delete };

  Routes(httplib::Server& http, Database& db, const ServerOptions& options, SignInGuard& sign_ins)
      : http_(http), db_(db), options_(options), sign_ins_(sign_ins) {}

  // A route open to anyone.
  void open(Method method, const std::string& pattern, Handler handler);
  // A route for a signed-in account: without a valid bearer token it answers 401.
  void signed_in(Method method, const std::string& pattern, SignedInHandler handler);

  Database& db() { return db_; }
  const ServerOptions& options() const { return options_; }
  SignInGuard& sign_ins() { return sign_ins_; }
  // The service's public base URL (no trailing slash).
  std::string public_url() const;

 private:
  httplib::Server& http_;
  Database& db_;
  const ServerOptions& options_;
  SignInGuard& sign_ins_;
};

// The token of the header "Authorization: Bearer TOKEN"; empty when there is none.
std::string bearer_token(const httplib::Request& req);

// The route groups, one file each.
void add_auth_routes(Routes& routes);
void add_profile_routes(Routes& routes);
void add_usage_routes(Routes& routes);
void add_settings_routes(Routes& routes);
void add_agent_routes(Routes& routes);
void add_support_routes(Routes& routes);
void add_app_routes(Routes& routes);

// Removes the files in the avatar folder that no account names (left by an upload cut short).
void remove_unnamed_avatars(Database& db, const std::filesystem::path& avatar_dir);

class AccountServer {
 public:
  static std::expected<std::unique_ptr<AccountServer>, std::string> create(ServerOptions options);
  ~AccountServer();

  // Binds the address; the port actually bound (the chosen one for port 0).
  std::expected<int, std::string> bind();
  // Serves until stop() (from another thread or a signal watcher).
  void listen();
  // Ends listen(); called before it, listen() returns at once.
  void stop();

 private:
  AccountServer(ServerOptions options, std::unique_ptr<Database> db);
  void add_cors();
  void add_error_replies();

  ServerOptions options_;
  std::unique_ptr<Database> db_;
  SignInGuard sign_ins_;
  HttpServer http_;
  Routes routes_;
};

}  // namespace voxalune::account
