// Support tickets: each with its thread of messages from the user and from the support team.
#include "account_server/envelope.h"
#include "account_server/server.h"
#include "account_server/tickets.h"

namespace voxalune::account {

namespace {

using Method = Routes::Method;

constexpr std::size_t kTitleLimit = 255;
constexpr std::size_t kTitleMinimum = 5;
constexpr std::size_t kMessageLimit = 5000;

// The pattern admits only digits, so what is caught here is a number too large for the type,
// answered like an unknown ticket.
std::int64_t ticket_id(const httplib::Request& req) {
  try {
    return std::stoll(req.matches[1]);
  } catch (const std::exception&) {
    fail(404, "Ticket not found.");
  }
}

// The ticket's status, when it is the account's own.
std::string owned_status(Database& db, std::int64_t user, std::int64_t id) {
  auto row = db.prepare("SELECT status FROM tickets WHERE id = ? AND user_id = ?");
  row.bind(id).bind(user);
  if (!row.step()) fail(404, "Ticket not found.");
  return row.text(0);
}

// Does not check whose ticket it is, nor that it exists: callers first go through owned_status or
// have just created it. They also hold the lock, so the ticket and its messages belong together.
ordered_json thread(Database& db, std::int64_t id) {
  auto ticket = db.prepare("SELECT id, title, status, created_at, last_reply_at FROM tickets WHERE id = ?");
  ticket.bind(id);
  ticket.step();
  ordered_json data{{"id", ticket.integer(0)},        {"title", ticket.text(1)},
                    {"status", ticket.text(2)},       {"created_at", ticket.text(3)},
                    {"last_reply_at", ticket.text(4)}, {"messages", ordered_json::array()}};
  // Ids order the messages as they were added, even when several carry the same timestamp.
  auto messages = db.prepare(
      "SELECT id, sender_type, message, created_at FROM ticket_messages WHERE ticket_id = ? ORDER BY id");
  messages.bind(id);
  while (messages.step()) {
    data["messages"].push_back({{"id", messages.integer(0)},
                                {"sender_type", messages.text(1)},
                                {"message", messages.text(2)},
                                {"created_at", messages.text(3)}});
  }
  return data;
}

void create_ticket(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  json body = object_body(req);
  std::string title = trimmed(required_text(body, "title", kTitleLimit));
  // Counted after trimming and in characters: "  Help  " counts as 4 and is refused, while "Crash"
  // has 5 and passes.
  if (character_count(title) < kTitleMinimum)
    fail(422, "The title must be at least " + std::to_string(kTitleMinimum) + " characters.");
  std::string message = trimmed(required_text(body, "message", kMessageLimit));
  Database& db = routes.db();
  auto lock = db.lock();
  // The ticket and its first message are committed together, so a ticket without any message is
  // not left behind.
  Transaction transaction(db);
  db.prepare("INSERT INTO tickets (user_id, title) VALUES (?, ?)").bind(user).bind(title).run();
  std::int64_t id = db.last_insert_id();
  // The result can be ignored because the ticket was inserted just above in the same transaction,
  // so the missing-ticket case cannot arise.
  add_ticket_message(db, id, "user", message);
  ordered_json data = thread(db, id);
  transaction.commit();
  send_data(res, data, 201);
}

void list_tickets(Routes& routes, const httplib::Request&, httplib::Response& res, std::int64_t user) {
  Database& db = routes.db();
  auto lock = db.lock();
  // The ticket with the latest reply comes first. The times are kept in whole seconds, so the id
  // breaks ties in favour of the newer ticket.
  auto rows = db.prepare(
      "SELECT id, title, status, created_at, last_reply_at FROM tickets WHERE user_id = ? "
      "ORDER BY last_reply_at DESC, id DESC");
  rows.bind(user);
  ordered_json tickets = ordered_json::array();
  while (rows.step()) {
    tickets.push_back({{"id", rows.integer(0)},
                       {"title", rows.text(1)},
                       {"status", rows.text(2)},
                       {"created_at", rows.text(3)},
                       {"last_reply_at", rows.text(4)}});
  }
  send_data(res, ordered_json{{"tickets", tickets}});
}

void read_ticket(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  std::int64_t id = ticket_id(req);
  auto lock = routes.db().lock();
  // Called for its 404 on a ticket that is not the user's; the status is not needed. It must come
  // before thread, which does not check the owner.
  owned_status(routes.db(), user, id);
  send_data(res, thread(routes.db(), id));
}

void reply(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  std::int64_t id = ticket_id(req);
  json body = object_body(req);
  std::string message = trimmed(required_text(body, "message", kMessageLimit));
  Database& db = routes.db();
  auto lock = db.lock();
  Transaction transaction(db);
  // The status is checked under the same lock as the insert, so a close request cannot come in
  // between and leave a new message on a closed ticket.
  if (owned_status(db, user, id) == "closed") fail(422, "This ticket is closed.");
  add_ticket_message(db, id, "user", message);
  ordered_json data = thread(db, id);
  transaction.commit();
  send_data(res, data, 201);
}

// Closing a ticket twice is harmless: the second call sets the same status and answers 204 again.
void close(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  std::int64_t id = ticket_id(req);
  Database& db = routes.db();
  auto lock = db.lock();
  owned_status(db, user, id);
  // The id alone is enough here, since owned_status has confirmed the owner under the same lock.
  db.prepare("UPDATE tickets SET status = 'closed' WHERE id = ?").bind(id).run();
  // A 204 answer carries no body, so send_data is not used.
  res.status = 204;
}

}  // namespace

// Updates the ticket first, then adds the message, and takes neither lock nor transaction:
// create_ticket and reply hold both around it. An "admin" message turns "open" into "in_progress"
// but leaves "closed" as it is.
std::expected<void, std::string> add_ticket_message(Database& db, std::int64_t ticket, std::string_view sender,
                                                    std::string_view message) {
  // A user's message keeps the status; the team's answer marks an open ticket as being worked on.
  db.prepare(
        "UPDATE tickets SET last_reply_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), "
        "status = CASE WHEN ? = 'admin' AND status = 'open' THEN 'in_progress' ELSE status END WHERE id = ?")
      .bind(sender).bind(ticket).run();
  // The update matches by id alone, so zero changes means there is no such ticket. This has to be
  // read before the insert, which would replace the count.
  if (db.changes() == 0) return std::unexpected("no ticket " + std::to_string(ticket));
  db.prepare("INSERT INTO ticket_messages (ticket_id, sender_type, message) VALUES (?, ?, ?)")
      .bind(ticket).bind(sender).bind(message).run();
  return {};
}

// The first group in each pattern is the id that ticket_id reads. The patterns differ in what
// follows the digits, which keeps reading, replying and closing apart.
void add_support_routes(Routes& routes) {
  routes.signed_in(Method::Get, "/support/tickets", list_tickets);
  routes.signed_in(Method::Post, "/support/tickets", create_ticket);
  routes.signed_in(Method::Get, R"(/support/tickets/(\d+))", read_ticket);
  routes.signed_in(Method::Post, R"(/support/tickets/(\d+)/reply)", reply);
  routes.signed_in(Method::Post, R"(/support/tickets/(\d+)/close)", close);
}

}  // namespace voxalune::account
