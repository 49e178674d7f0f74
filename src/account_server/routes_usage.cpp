// App sessions, usage records, and what is read back from them: the statistics by period and
// the account summary.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>

#include "account_server/envelope.h"
#include "account_server/server.h"

namespace voxalune::account {

namespace {

using Method = Routes::Method;
namespace chrono = std::chrono;

// Records app sessions and single dictations, and sums the dictations up again by day, by month
// and for the current month. Writers check and bound the body before they take the database lock,
// then answer from what was stored. The readers build date texts in UTC and compare them as text
// with the stored timestamps, so the formats made by day_text and month_text have to match the
// beginning of created_at. Every query is tied to the user id that the sign-in check supplies.
constexpr std::size_t kUuidLimit = 100;
constexpr std::size_t kShortTextLimit = 64;
constexpr int kRecentSessions = 10;
// What one dictation can plausibly hold; the sums over a lifetime of records stay far from overflowing.
constexpr std::int64_t kMaxWords = 999'999;
constexpr std::int64_t kMaxCharacters = 9'999'999;
// One millisecond short of a day: 86,399,999.
constexpr std::int64_t kMaxProcessingMs = 24 * 60 * 60 * 1000 - 1;

// Zero padding matters twice: it makes text order the same as date order, and it makes the label
// equal to the first ten characters of a stored timestamp.
std::string day_text(chrono::sys_days day) {
  chrono::year_month_day date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  return text;
}

// Equal to the first seven characters of a timestamp; callers append "-01" to get the first day of
// the month.
std::string month_text(chrono::year_month month) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u", int(month.year()), unsigned(month.month()));
  return text;
}

// The system clock counts in UTC, so a day begins at midnight UTC whatever the machine's time
// zone.
chrono::sys_days today() { return chrono::floor<chrono::days>(chrono::system_clock::now()); }

// Reads columns by position, so both queries that feed it, in read_session and account_summary,
// must select the same five in the same order. A session still running has no ended_at key.
ordered_json session_record(Statement& row) {
  ordered_json session{{"session_uuid", row.text(0)}, {"platform", row.text(1)}, {"app_version", row.text(2)},
                       {"started_at", row.text(3)}};
  if (auto ended = row.optional_text(4)) session["ended_at"] = *ended;
  return session;
}

// The caller must hold the database lock. A session of another account counts as not found,
// because the user id is part of the lookup.
std::optional<ordered_json> read_session(Database& db, std::int64_t user, const std::string& uuid) {
  auto row = db.prepare(
      "SELECT session_uuid, platform, app_version, started_at, ended_at FROM app_sessions "
      "WHERE user_id = ? AND session_uuid = ?");
  row.bind(user).bind(uuid);
  if (!row.step()) return std::nullopt;
  return session_record(row);
}

void start_session(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  json body = object_body(req);
  std::string uuid = trimmed(required_text(body, "session_uuid", kUuidLimit));
  std::string platform = trimmed(required_text(body, "platform", kShortTextLimit));
  std::string version = trimmed(required_text(body, "app_version", kShortTextLimit));
  Database& db = routes.db();
  auto lock = db.lock();
  // Starting a session twice keeps the first start.
  db.prepare(
        "INSERT INTO app_sessions (user_id, session_uuid, platform, app_version) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (user_id, session_uuid) DO NOTHING")
      .bind(user).bind(uuid).bind(platform).bind(version).run();
  // Read back instead of echoed, since on a repeated start the stored platform, version and time
  // are those of the first. The row is there in either case, inserted just now or met as the
  // conflict, and the lock is still held.
  send_data(res, *read_session(db, user, uuid), 201);
}

void end_session(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  json body = object_body(req);
  std::string uuid = trimmed(required_text(body, "session_uuid", kUuidLimit));
  Database& db = routes.db();
  auto lock = db.lock();
  // Ending it again keeps the first end.
  db.prepare(
        "UPDATE app_sessions SET ended_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
        "WHERE user_id = ? AND session_uuid = ? AND ended_at IS NULL")
      .bind(user).bind(uuid).run();
  // The update does not say why it changed nothing, so the row is read: a session that had already
  // ended comes back with its first end, and an unknown one gives the 404.
  auto session = read_session(db, user, uuid);
  if (!session) fail(404, "Session not found.");
  send_data(res, *session);
}

void log_usage(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  json body = object_body(req);
  std::string uuid = required_text(body, "session_uuid", kUuidLimit);
  std::int64_t words = required_count(body, "word_count", kMaxWords);
  std::int64_t characters = required_count(body, "character_count", kMaxCharacters);
  std::int64_t processing = required_count(body, "processing_ms", kMaxProcessingMs);
  std::string whisper = required_text(body, "whisper_model", kShortTextLimit);
  std::string injection = required_text(body, "injection_mode", kShortTextLimit);
  std::string language = required_text(body, "language", kShortTextLimit);
  bool enhanced = required_bool(body, "enhancement_used");
  // May be absent, unlike the other fields, and is then bound as an unset value.
  auto enhancement_model = optional_text(body, "enhancement_model", kShortTextLimit);
  Database& db = routes.db();
  auto lock = db.lock();
  db.prepare(
        "INSERT INTO usage_records (user_id, session_uuid, word_count, character_count, processing_ms, whisper_model, "
        "injection_mode, language, enhancement_used, enhancement_model) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(user).bind(uuid).bind(words).bind(characters).bind(processing).bind(whisper).bind(injection)
      .bind(language).bind(enhanced).bind(enhancement_model).run();
  // The lock is still held, so no other request's insert can come between and change the last id.
  send_data(res, ordered_json{{"id", db.last_insert_id()}}, 201);
}

// The period's buckets, oldest first and every one present (zero when nothing was dictated):
// the last 7 or 30 days by day, or the last 12 months by month, in UTC.
void usage_stats(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  // A missing parameter means a week, but one that is present and empty is refused below.
  std::string period = req.has_param("period") ? req.get_param_value("period") : "week";
  std::vector<std::string> buckets;
  bool monthly = period == "year";
  if (period == "week" || period == "month") {
    int days = period == "week" ? 7 : 30;
    // Today is the last bucket: for a week, back runs from 6 down to 0, which gives seven days.
    for (int back = days - 1; back >= 0; --back) buckets.push_back(day_text(today() - chrono::days(back)));
  } else if (monthly) {
    chrono::year_month_day now(today());
    // Counting in whole months avoids days that do not exist, such as one month back from the
    // 31st. In March the first of the twelve buckets is April of the year before.
    chrono::year_month current(now.year(), now.month());
    for (int back = 11; back >= 0; --back) buckets.push_back(month_text(current - chrono::months(back)));
  } else {
    fail(422, "The period must be one of: week, month, year.");
  }
  // A bare date sorts before any longer timestamp that starts with it, so the whole of the first
  // day is included.
  std::string since = monthly ? buckets.front() + "-01" : buckets.front();
  // The length of a label: 7 for year and month, 10 for a full date. It cuts created_at down to
  // the bucket it belongs to.
  std::size_t label_length = monthly ? 7 : 10;

  Database& db = routes.db();
  auto lock = db.lock();
  // The sums over no rows would be NULL, hence the COALESCE; without a GROUP BY the query gives
  // one row even then.
  auto totals = db.prepare(
      "SELECT COALESCE(SUM(word_count), 0), COALESCE(SUM(processing_ms), 0), COUNT(*) FROM usage_records "
      "WHERE user_id = ? AND created_at >= ?");
  totals.bind(user).bind(since);
  totals.step();
  std::map<std::string, std::int64_t> words;
  // Gives rows just for buckets that have records. It runs under the same lock as the totals, so a
  // record logged meanwhile cannot appear in one and not in the other.
  auto grouped = db.prepare(
      "SELECT substr(created_at, 1, ?) AS bucket, SUM(word_count) FROM usage_records "
      "WHERE user_id = ? AND created_at >= ? GROUP BY bucket");
  grouped.bind(std::int64_t(label_length)).bind(user).bind(since);
  while (grouped.step()) words[grouped.text(0)] = grouped.integer(1);

  ordered_json list = ordered_json::array();
  // Looking up a bucket the query did not return creates it with 0, which fills the gaps; the
  // order comes from buckets, not from the map.
  for (const std::string& bucket : buckets) list.push_back({{"bucket", bucket}, {"words", words[bucket]}});
  send_data(res, ordered_json{
                     {"period", period},
                     {"totals", {{"words", totals.integer(0)}, {"processing_ms", totals.integer(1)}, {"entries", totals.integer(2)}}},
                     {"buckets", list},
                     {"bucket_type", monthly ? "monthly" : "daily"}});
}

// The month runs from its first day in UTC, so shortly after it turns the counts start again from
// zero.
void account_summary(Routes& routes, const httplib::Request&, httplib::Response& res, std::int64_t user) {
  chrono::year_month_day now(today());
  std::string month_start = month_text(chrono::year_month(now.year(), now.month())) + "-01";
  Database& db = routes.db();
  auto lock = db.lock();
  // enhancement_used is written from a bool, so its sum is the number of enhanced entries.
  auto usage = db.prepare(
      "SELECT COUNT(*), COALESCE(SUM(word_count), 0), COALESCE(SUM(processing_ms), 0), COALESCE(SUM(enhancement_used), 0) "
      "FROM usage_records WHERE user_id = ? AND created_at >= ?");
  usage.bind(user).bind(month_start);
  usage.step();
  // The id settles the order of sessions that share a started_at, which keeps the cut at ten
  // steady.
  auto sessions = db.prepare(
      "SELECT session_uuid, platform, app_version, started_at, ended_at FROM app_sessions WHERE user_id = ? "
      "ORDER BY started_at DESC, id DESC LIMIT ?");
  sessions.bind(user).bind(kRecentSessions);
  ordered_json recent = ordered_json::array();
  while (sessions.step()) recent.push_back(session_record(sessions));
  send_data(res, ordered_json{{"usage_this_month",
                               {{"entries", usage.integer(0)},
                                {"words", usage.integer(1)},
                                {"processing_ms", usage.integer(2)},
                                {"enhanced_entries", usage.integer(3)}}},
                              {"recent_sessions", recent}});
}

}  // namespace

// All of these need a bearer token, so the account comes from the token and never from the
// request's body.
void add_usage_routes(Routes& routes) {
  routes.signed_in(Method::Post, "/sessions/start", start_session);
  routes.signed_in(Method::Post, "/sessions/end", end_session);
  routes.signed_in(Method::Post, "/usage", log_usage);
  routes.signed_in(Method::Get, "/usage/stats", usage_stats);
  routes.signed_in(Method::Get, "/account/summary", account_summary);
}

}  // namespace voxalune::account
