// Agent profiles: a trigger name and a system instruction each, at most 20 per account.
#include "account_server/envelope.h"
#include "account_server/server.h"

namespace voxalune::account {

namespace {

using Method = Routes::Method;

constexpr std::size_t kNameLimit = 50;
constexpr std::size_t kInstructionLimit = 5000;
// The message in create_profile spells this number out, so change both together.
constexpr std::int64_t kProfileLimit = 20;
constexpr std::int64_t kMaxSortOrder = 1'000'000;

// profile_record reads these columns by position, 0 to 5: a change of order or a new column must
// be made in both places.
constexpr const char* kColumns = "id, name, instruction, sort_order, created_at, updated_at";

// Needs a row that step() has just delivered.
ordered_json profile_record(Statement& row) {
  return ordered_json{{"id", row.integer(0)},         {"name", row.text(1)},       {"instruction", row.text(2)},
                      {"sort_order", row.integer(3)}, {"created_at", row.text(4)}, {"updated_at", row.text(5)}};
}

// The route's pattern lets only digits through, so stoll fails only on a number too large for 64
// bits. Such an id cannot exist and gets the same 404 as an unknown one.
std::int64_t profile_id(const httplib::Request& req) {
  try {
    return std::stoll(req.matches[1]);
  } catch (const std::exception&) {
    fail(404, "Profile not found.");
  }
}

// The user is part of the condition, so another account's profile answers exactly like one that
// does not exist. Callers hold the database lock.
ordered_json read_profile(Database& db, std::int64_t user, std::int64_t id) {
  auto row = db.prepare(std::string("SELECT ") + kColumns + " FROM agent_profiles WHERE id = ? AND user_id = ?");
  row.bind(id).bind(user);
  if (!row.step()) fail(404, "Profile not found.");
  return profile_record(row);
}

void list_profiles(Routes& routes, const httplib::Request&, httplib::Response& res, std::int64_t user) {
  Database& db = routes.db();
  auto lock = db.lock();
  // The id settles ties between equal sort orders, which keeps the list in a stable order.
  auto rows = db.prepare(std::string("SELECT ") + kColumns + " FROM agent_profiles WHERE user_id = ? ORDER BY sort_order, id");
  rows.bind(user);
  // Starts as an array so that an account without profiles gets [] and not null.
  ordered_json profiles = ordered_json::array();
  while (rows.step()) profiles.push_back(profile_record(rows));
  send_data(res, ordered_json{{"profiles", profiles}});
}

void create_profile(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  // The body is read and checked before the lock is taken, so a bad request never holds up the
  // database.
  json body = object_body(req);
  std::string name = trimmed(required_text(body, "name", kNameLimit));
  std::string instruction = trimmed(required_text(body, "instruction", kInstructionLimit));
  auto sort_order = optional_integer(body, "sort_order", -kMaxSortOrder, kMaxSortOrder);
  Database& db = routes.db();
  auto lock = db.lock();
  // Count and insert stay under one lock and in one transaction; otherwise two requests could both
  // count 19 and both insert.
  Transaction transaction(db);
  auto count = db.prepare("SELECT COUNT(*) FROM agent_profiles WHERE user_id = ?");
  count.bind(user);
  count.step();
  std::int64_t existing = count.integer(0);
  if (existing >= kProfileLimit) fail(422, "You can have at most 20 profiles.");
  // Without a sort order the number of existing profiles is used: after 0, 1 and 2 the new one
  // gets 3.
  db.prepare("INSERT INTO agent_profiles (user_id, name, instruction, sort_order) VALUES (?, ?, ?, ?)")
      .bind(user).bind(name).bind(instruction).bind(sort_order.value_or(existing)).run();
  // Read back because the id and both timestamps are not among the inserted values. The lock must
  // still be held, or another insert could change the last id.
  ordered_json profile = read_profile(db, user, db.last_insert_id());
  transaction.commit();
  send_data(res, profile, 201);
}

// A partial update: a field left out is bound as NULL, and COALESCE then keeps the stored value.
// Even an empty object renews updated_at.
void update_profile(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  std::int64_t id = profile_id(req);
  json body = object_body(req);
  auto name = optional_text(body, "name", kNameLimit);
  auto instruction = optional_text(body, "instruction", kInstructionLimit);
  auto sort_order = optional_integer(body, "sort_order", -kMaxSortOrder, kMaxSortOrder);
  // Leaving a field out is fine, but one that is sent must not be blank once trimmed.
  if (name && trimmed(*name).empty()) fail(422, "The name field is required.");
  if (instruction && trimmed(*instruction).empty()) fail(422, "The instruction field is required.");
  Database& db = routes.db();
  auto lock = db.lock();
  Transaction transaction(db);
  // Called only for its 404; an UPDATE that matches no row would pass without an error.
  read_profile(db, user, id);
  auto update = db.prepare(
      "UPDATE agent_profiles SET name = COALESCE(?, name), instruction = COALESCE(?, instruction), "
      "sort_order = COALESCE(?, sort_order), updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
      "WHERE id = ? AND user_id = ?");
  // The binds follow the order of the question marks: three new values, then id and user.
  update.bind(name ? std::optional(trimmed(*name)) : std::nullopt)
      .bind(instruction ? std::optional(trimmed(*instruction)) : std::nullopt)
      .bind(sort_order)
      .bind(id)
      .bind(user)
      .run();
  ordered_json profile = read_profile(db, user, id);
  transaction.commit();
  send_data(res, profile);
}

void delete_profile(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  std::int64_t id = profile_id(req);
  Database& db = routes.db();
  auto lock = db.lock();
  db.prepare("DELETE FROM agent_profiles WHERE id = ? AND user_id = ?").bind(id).bind(user).run();
  // The count belongs to the last statement on this connection, so it is read under the same lock.
  // Deleting a profile twice gives 404 the second time.
  if (db.changes() == 0) fail(404, "Profile not found.");
  send_data(res, nullptr);
}

}  // namespace

// An id that is not all digits matches none of these patterns and never reaches profile_id.
void add_agent_routes(Routes& routes) {
  routes.signed_in(Method::Get, "/agent/profiles", list_profiles);
  routes.signed_in(Method::Post, "/agent/profiles", create_profile);
  routes.signed_in(Method::Put, R"(/agent/profiles/(\d+))", update_profile);
  routes.signed_in(Method::Delete, R"(/agent/profiles/(\d+))", delete_profile);
}

}  // namespace voxalune::account
