/*
 * Sets up the account service and carries each request from the HTTP layer to its handler.
 * AccountServer::create prepares the private files, the database and the hashing, and only then
 * builds the server, whose constructor registers the routes; after that bind must succeed before
 * listen. Each route is wrapped by guarded, which turns exceptions into error envelopes, and
 * signed_in adds a token check in front of that. Errors that arise outside a handler are put into
 * the same envelope by add_error_replies.
 */
#include "account_server/server.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "account_server/credentials.h"
#include "account_server/envelope.h"
#include "util/log.h"
#include "util/private_files.h"

namespace voxalune::account {

namespace {

auto logger() { return log::get("voxalune_account"); }

constexpr const char* kAllowedMethods = "GET, POST, PUT, DELETE, OPTIONS";
// Authorization has to be listed, or a browser would not send the bearer token from a page of
// another origin.
constexpr const char* kAllowedHeaders = "Content-Type, Accept, Authorization";

// Answers Failure with its envelope, anything else with a 500 (logged without the request's
// headers or body, which may carry credentials).
httplib::Server::Handler guarded(Routes& routes, Routes::Handler handler) {
  // The Routes object is held by reference, so it must outlive every handler registered with it.
  return [&routes, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(routes, req, res);
    } catch (const Failure& failure) {
      send_error(res, failure.status, failure.message);
    } catch (const std::exception& error) {
      // The details go to the log; the client gets the general message.
      logger()->error("{} {} failed: {}", req.method, req.path, error.what());
      send_error(res, 500, "Server error.");
    }
  };
}

// Statuses without a line of their own fall in two groups: 503 becomes "Server error.", 415
// becomes "The request could not be handled."
std::string status_message(int status) {
  switch (status) {
    case 400: return "Bad request.";
    case 401: return "Unauthenticated.";
    case 404: return "Not found.";
    case 405: return "Method not allowed.";
    case 413: return "The request body is too large.";
    case 414: return "The request URI is too long.";
    default: return status >= 500 ? "Server error." : "The request could not be handled.";
  }
}

}  // namespace

// Gives an empty text when the header is missing, uses another scheme or has nothing after the
// scheme, so callers need one test. The scheme is matched with its exact capitals and one space.
std::string bearer_token(const httplib::Request& req) {
  constexpr std::string_view kScheme = "Bearer ";
  std::string header = req.get_header_value("Authorization");
  if (header.size() <= kScheme.size() || !header.starts_with(kScheme)) return {};
  return trimmed(std::string_view(header).substr(kScheme.size()));
}

void Routes::open(Method method, const std::string& pattern, Handler handler) {
  httplib::Server::Handler wrapped = guarded(*this, std::move(handler));
  switch (method) {
    case Method::Get: http_.Get(pattern, wrapped); break;
    case Method::Post: http_.Post(pattern, wrapped); break;
    case Method::Put: http_.Put(pattern, wrapped); break;
    case Method::Delete: http_.Delete(pattern, wrapped); break;
  }
}

// Registers through open, so a refused token is raised with fail like any other failure and gets
// its envelope from guarded.
void Routes::signed_in(Method method, const std::string& pattern, SignedInHandler handler) {
  open(method, pattern, [handler = std::move(handler)](Routes& routes, const httplib::Request& req, httplib::Response& res) {
    Database& db = routes.db();
    std::string token = bearer_token(req);
    if (token.empty()) fail(401, "Unauthenticated.");
    std::int64_t user = 0;
    {
      auto lock = db.lock();
      // The kind is part of the lookup, so a deep-link token is not accepted as a bearer token.
      auto query = db.prepare("SELECT user_id FROM tokens WHERE digest = ? AND kind = 'bearer'");
      query.bind(token_digest(token));
      if (!query.step()) fail(401, "Unauthenticated.");
      user = query.integer(0);
    }
    // Called after the block above has let go of the lock, because the handlers take it
    // themselves.
    handler(routes, req, res, user);
  });
}

std::string Routes::public_url() const {
  if (!options_.public_url.empty()) return options_.public_url;
  return "http://" + options_.host + ":" + std::to_string(options_.port);
}

std::expected<std::unique_ptr<AccountServer>, std::string> AccountServer::create(ServerOptions options) {
  // Comes first because the password hash made further down depends on libsodium.
  if (!init_credentials()) return std::unexpected("libsodium cannot be initialised");
  if (options.data_dir.empty()) return std::unexpected("no data directory given");
  // Accounts, their tokens' digests and their pictures are for the service's owner only.
  for (const auto& dir : {options.data_dir, options.data_dir / "avatars"}) {
    if (auto made = files::make_private_directory(dir); !made) return std::unexpected(made.error());
  }
  if (options.db_path.empty()) options.db_path = options.data_dir / "account.sqlite3";
  // The file is made private before the database opens it, so that SQLite finds it there instead
  // of creating it with default permissions.
  if (auto made = files::make_private_file(options.db_path); !made) return std::unexpected(made.error());
  auto db = Database::open(options.db_path);
  if (!db) return std::unexpected(db.error());
  // Nothing is listening yet, so no upload can be caught between its file and its row.
  remove_unnamed_avatars(**db, options.data_dir / "avatars");
  // Made now rather than at the first sign-in for an unknown address, which would take twice as long.
  if (unmatched_password_hash().empty()) return std::unexpected("cannot hash a password");
  return std::unique_ptr<AccountServer>(new AccountServer(std::move(options), std::move(*db)));
}

// Members are initialised in the order the class declares them, so db_ has to be declared before
// routes_, which is given *db_ here.
AccountServer::AccountServer(ServerOptions options, std::unique_ptr<Database> db)
    : options_(std::move(options)), db_(std::move(db)), routes_(http_, *db_, options_, sign_ins_) {
  http_.set_payload_max_length(options_.max_body_bytes);
  add_cors();
  add_error_replies();
  add_auth_routes(routes_);
  add_profile_routes(routes_);
  add_usage_routes(routes_);
  add_settings_routes(routes_);
  add_agent_routes(routes_);
  add_support_routes(routes_);
  add_app_routes(routes_);
}

// Stops the listener before the members that the handlers use are destroyed.
AccountServer::~AccountServer() { stop(); }

void AccountServer::add_cors() {
  // Before routing, so that every answer (errors included) carries the headers, and a preflight
  // is answered whatever its path.
  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string origin = req.get_header_value("Origin");
    const auto& allowed = options_.allowed_origins;
    // The origin must equal a listed one exactly, scheme and port included.
    bool known = !origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
    if (known) {
      res.set_header("Access-Control-Allow-Origin", origin);
      // The answer differs by origin, so a shared cache must not hand one origin's copy to
      // another.
      res.set_header("Vary", "Origin");
    }
    // Unhandled lets any other method go on to its route, with the headers set so far.
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    if (known) {
      res.set_header("Access-Control-Allow-Methods", kAllowedMethods);
      res.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
      res.set_header("Access-Control-Max-Age", "600");
    }
    // A preflight from an unlisted origin gets the 204 as well, but without the allow headers, and
    // the browser then holds back the real request.
    res.status = 204;
    return httplib::Server::HandlerResponse::Handled;
  });
}

void AccountServer::add_error_replies() {
  // Errors raised by the HTTP layer itself (no route, a body over the limit) get an envelope too.
  http_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // The library also calls this for errors a handler has already answered; those have a body,
    // which must not be replaced.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    send_error(res, res.status, status_message(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Reached by what guarded does not catch, such as a thrown object that is no std::exception.
  http_.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
    logger()->error("{} {} failed", req.method, req.path);
    send_error(res, 500, "Server error.");
  });
}

std::expected<int, std::string> AccountServer::bind() {
  int port = options_.port;
  // Port 0 asks for any free port, and the library reports failure there with a negative number.
  if (port == 0) {
    port = http_.bind_to_any_port(options_.host);
    if (port < 0) return std::unexpected("cannot bind " + options_.host);
  } else if (!http_.bind_to_port(options_.host, port)) {
    return std::unexpected("cannot bind " + options_.host + ":" + std::to_string(port));
  }
  http_.widen_listen_queue();
  // Keeps the port really taken, which differs from the configured one when that was 0.
  options_.port = port;
  return port;
}

// Needs a successful bind first. It blocks until stop is called, so that call has to come from
// another thread.
void AccountServer::listen() { http_.listen_after_bind(); }

void AccountServer::stop() { http_.stop_listening(); }

}  // namespace voxalune::account
