// Registration, sign-in, sign-out and the deep-link token exchange.
#include "account_server/credentials.h"
#include "account_server/envelope.h"
#include "account_server/server.h"

namespace voxalune::account {

namespace {

using Method = Routes::Method;

// Checks credentials and trades them for bearer tokens: registration, sign-in and the deep-link
// exchange all end in sign_in, which stores a token's digest and hands the token itself to the
// client. A signed-in client can ask for a short-lived deep-link token, and whoever presents that
// token gets a bearer token for the same account. Handlers validate the request first and hold the
// database lock only around their queries, never while a password is hashed. A refusal goes
// through fail, which leaves the handler at once.
constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kEmailLimit = 255;
constexpr std::size_t kPasswordLimit = 1024;
constexpr std::size_t kPasswordMinimum = 8;

std::string valid_email(const json& body) {
  std::string email = trimmed(required_text(body, "email", kEmailLimit));
  if (!plausible_email(email)) fail(422, "The email must be a valid email address.");
  return email;
}

// The caller must hold the database lock, because the answer is only good while nobody else can
// write. The default of 0 excludes no account, since SQLite numbers rows from 1; log_in uses 0 for
// "no such user" on the same ground.
bool email_taken(Database& db, const std::string& email, std::int64_t other_than = 0) {
  auto query = db.prepare("SELECT 1 FROM users WHERE email = ? AND id != ?");
  query.bind(email).bind(other_than);
  return query.step();
}

// A hashing slot, or a 429 when too many sign-ins are waiting for one already.
SignInGuard::Slot hashing_slot(Routes& routes, httplib::Response& res) {
  auto slot = routes.sign_ins().hashing_slot();
  // The slot belongs to the caller from here on, so callers keep it in a block of its own around
  // the hash.
  if (slot) return std::move(*slot);
  res.set_header("Retry-After", "1");
  fail(429, "Too many sign-in attempts at once. Please try again shortly.");
}

// A new bearer token for the account (its digest stored), with the sign-in payload.
ordered_json sign_in(Database& db, std::int64_t user) {
  std::string token = new_token();
  db.prepare("INSERT INTO tokens (digest, user_id, kind) VALUES (?, ?, 'bearer')").bind(token_digest(token)).bind(user).run();
  auto query = db.prepare("SELECT name, email FROM users WHERE id = ?");
  query.bind(user);
  query.step();
  return ordered_json{{"token", token}, {"userId", user}, {"name", query.text(0)}, {"email", query.text(1)}};
}

void register_account(Routes& routes, const httplib::Request& req, httplib::Response& res) {
  json body = object_body(req);
  std::string name = trimmed(required_text(body, "name", kNameLimit));
  std::string email = valid_email(body);
  auto password = optional_text(body, "password", kPasswordLimit);
  if (!password || password->empty()) fail(422, "The password field is required.");
  // Counted with character_count rather than size(), so that the minimum is not a number of bytes.
  if (character_count(*password) < kPasswordMinimum)
    fail(422, "The password must be at least " + std::to_string(kPasswordMinimum) + " characters.");
  auto confirmation = optional_text(body, "password_confirmation", kPasswordLimit);
  if (!confirmation || *confirmation != *password) fail(422, "The password confirmation does not match.");

  Database& db = routes.db();
  {
    auto lock = db.lock();
    // An early answer that spares the slow hash for an address already known. It settles nothing,
    // as the lock is given up at the end of this block.
    if (email_taken(db, email)) fail(422, "The email has already been taken.");
  }
  // The hash is slow on purpose: made without holding the database.
  std::expected<std::string, std::string> hash;
  {
    auto slot = hashing_slot(routes, res);
    hash = hash_password(*password);
  }
  if (!hash) fail(500, "Server error.");
  auto lock = db.lock();
  Transaction transaction(db);
  // Asked again because another request may have registered the same address while this one was
  // hashing. From here to the commit the lock is held, so the answer stays true for the insert.
  if (email_taken(db, email)) fail(422, "The email has already been taken.");
  db.prepare("INSERT INTO users (name, email, password_hash) VALUES (?, ?, ?)").bind(name).bind(email).bind(*hash).run();
  // The id is read as an argument, before sign_in inserts its token row; read afterwards it would
  // be that row's id. The account and its first token are committed together.
  ordered_json data = sign_in(db, db.last_insert_id());
  transaction.commit();
  send_data(res, data, 201);
}

void log_in(Routes& routes, const httplib::Request& req, httplib::Response& res) {
  json body = object_body(req);
  std::string email = trimmed(required_text(body, "email", kEmailLimit));
  auto password = optional_text(body, "password", kPasswordLimit);
  if (!password || password->empty()) fail(422, "The password field is required.");

  // Refused before any hashing while this e-mail address or this client has failed too often.
  SignInGuard& guard = routes.sign_ins();
  // A wait of zero lets the attempt go on; a wait of 30, say, is sent both in Retry-After and in
  // the message.
  if (auto wait = guard.wait_before_attempt(email, req.remote_addr); wait.count() > 0) {
    res.set_header("Retry-After", std::to_string(wait.count()));
    fail(429, "Too many sign-in attempts. Please try again in " + std::to_string(wait.count()) + " seconds.");
  }

  Database& db = routes.db();
  std::int64_t user = 0;
  // Stays in place when no row matches, so verify_password has a hash to work on in either case.
  std::string hash = unmatched_password_hash();
  {
    auto lock = db.lock();
    auto query = db.prepare("SELECT id, password_hash FROM users WHERE email = ?");
    query.bind(email);
    if (query.step()) {
      user = query.integer(0);
      hash = query.text(1);
    }
  }
  // An unknown e-mail address is checked against a hash too, so that its answer takes as long.
  bool matches = false;
  {
    auto slot = hashing_slot(routes, res);
    matches = verify_password(*password, hash);
  }
  // The user id is tested as well as the match: 0 means that no account was found, whatever the
  // hash comparison said. Both cases are counted and answered alike, so the reply does not tell
  // whether the address is registered.
  if (user == 0 || !matches) {
    guard.failed(email, req.remote_addr);
    fail(401, "Invalid email or password.");
  }
  guard.succeeded(email);
  auto lock = db.lock();
  send_data(res, sign_in(db, user));
}

void log_out(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t) {
  Database& db = routes.db();
  auto lock = db.lock();
  // Removes just the token this request was made with; the account's other bearer tokens keep
  // working.
  db.prepare("DELETE FROM tokens WHERE digest = ? AND kind = 'bearer'").bind(token_digest(bearer_token(req))).run();
  send_data(res, nullptr);
}

void issue_deep_link(Routes& routes, const httplib::Request&, httplib::Response& res, std::int64_t user) {
  Database& db = routes.db();
  std::string token = new_token();
  // A date modifier for SQLite: a lifetime of 300 becomes "+300 seconds", which strftime adds to
  // the current time.
  std::string lifetime = "+" + std::to_string(routes.options().deep_link_lifetime.count()) + " seconds";
  auto lock = db.lock();
  auto insert = db.prepare(
      "INSERT INTO tokens (digest, user_id, kind, expires_at) "
      "VALUES (?, ?, 'deep_link', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?)) RETURNING expires_at");
  insert.bind(token_digest(token)).bind(user).bind(lifetime);
  insert.step();
  // The expiry is taken from the stored row, so the client sees exactly the text that
  // consume_deep_link will compare.
  std::string expires = insert.text(0);
  insert.run();
  send_data(res, ordered_json{{"token", token}, {"expires_at", expires}}, 201);
}

// A deep-link token is good for one exchange within its lifetime; it is gone afterwards either way.
void consume_deep_link(Routes& routes, const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_param_value("token");
  if (token.empty()) fail(422, "The token field is required.");
  Database& db = routes.db();
  auto lock = db.lock();
  Transaction transaction(db);
  // Clears the expired links of every account first, so the lookup below needs no test of its own.
  // The fixed-width UTC text sorts in order of time, and a link ends in the very second it names.
  db.prepare("DELETE FROM tokens WHERE kind = 'deep_link' AND expires_at <= strftime('%Y-%m-%dT%H:%M:%SZ', 'now')").run();
  // Finding and spending the token is one statement, so a second exchange of the same token finds
  // no row.
  auto taken = db.prepare("DELETE FROM tokens WHERE digest = ? AND kind = 'deep_link' RETURNING user_id");
  taken.bind(token_digest(token));
  if (!taken.step()) {
    // Commits before refusing, so that the clearing of expired links above is kept.
    transaction.commit();
    fail(401, "The sign-in link is invalid or has expired.");
  }
  std::int64_t user = taken.integer(0);
  taken.run();
  // Runs inside the same transaction, so spending the link and storing the new bearer token take
  // effect together.
  ordered_json data = sign_in(db, user);
  transaction.commit();
  send_data(res, data);
}

}  // namespace

void add_auth_routes(Routes& routes) {
  routes.open(Method::Post, "/auth/register", register_account);
  routes.open(Method::Post, "/auth/login", log_in);
  routes.signed_in(Method::Post, "/auth/logout", log_out);
  routes.signed_in(Method::Post, "/auth/deep-link", issue_deep_link);
  routes.open(Method::Get, "/auth/deep-link/consume", consume_deep_link);
}

}  // namespace voxalune::account
