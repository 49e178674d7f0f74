/*
 * Opens the account service's SQLite file, creates its tables and runs SQL on it through prepared
 * statements. Database::open sets up the connection, prepare() turns SQL text into a Statement,
 * and the caller binds values, steps through the rows and reads the columns. Opening reports
 * failure as a std::expected error, while preparing, stepping and exec throw std::runtime_error.
 * Threads share the one connection, so a caller holds Database::lock() from preparing a statement
 * until it has finished with the results.
 */
#include "account_server/database.h"

#include <stdexcept>

namespace voxalune::account {

namespace {

// Date-times are ISO 8601 texts in UTC, so that they sort and cut into days and months as text.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  avatar TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
-- Bearer tokens and one-time deep-link tokens, kept only as digests.
CREATE TABLE IF NOT EXISTS tokens (
  digest TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('bearer', 'deep_link')),
  expires_at TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS app_sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  session_uuid TEXT NOT NULL,
  platform TEXT NOT NULL,
  app_version TEXT NOT NULL,
  started_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ended_at TEXT,
  UNIQUE (user_id, session_uuid)
);
CREATE TABLE IF NOT EXISTS usage_records (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  session_uuid TEXT NOT NULL,
  word_count INTEGER NOT NULL,
  character_count INTEGER NOT NULL,
  processing_ms INTEGER NOT NULL,
  whisper_model TEXT NOT NULL,
  injection_mode TEXT NOT NULL,
  language TEXT NOT NULL,
  enhancement_used INTEGER NOT NULL,
  enhancement_model TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE INDEX IF NOT EXISTS usage_by_user_time ON usage_records (user_id, created_at);
CREATE TABLE IF NOT EXISTS user_config (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  body TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS agent_settings (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  hotkey TEXT
);
CREATE TABLE IF NOT EXISTS agent_profiles (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  instruction TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS tickets (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  last_reply_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS ticket_messages (
  id INTEGER PRIMARY KEY,
  ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
  sender_type TEXT NOT NULL CHECK (sender_type IN ('user', 'admin')),
  message TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
-- The release the update check compares against; no row: every version is current.
CREATE TABLE IF NOT EXISTS app_release (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  latest_version TEXT NOT NULL,
  minimum_version TEXT NOT NULL,
  release_notes TEXT NOT NULL,
  download_url TEXT
);
)SQL";

}  // namespace

// next_ starts at 1, as SQLite numbers parameters, and moves on with each bind. Nothing sets it
// back, so a Statement is bound once, in the order of its placeholders, and a new one is prepared
// for other values.
Statement& Statement::bind(std::int64_t value) {
  sqlite3_bind_int64(statement_.get(), next_++, value);
  return *this;
}

Statement& Statement::bind(std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may be a temporary.
  // The explicit size means the view needs no closing NUL.
  sqlite3_bind_text64(statement_.get(), next_++, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind(const std::optional<std::string>& value) {
  // The cast to string_view selects the text overload. An absent value still binds NULL and uses
  // up a parameter position, so the binds after it stay aligned.
  return value ? bind(std::string_view(*value)) : bind(nullptr);
}

Statement& Statement::bind(std::nullptr_t) {
  sqlite3_bind_null(statement_.get(), next_++);
  return *this;
}

// The message belongs to the connection, not to this statement, so another thread's call could
// replace it if the lock were not held here.
bool Statement::step() {
  int status = sqlite3_step(statement_.get());
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
}

// Rows that do turn up are stepped over and dropped; a failure throws out of step().
void Statement::run() {
  while (step()) {
  }
}

// Columns count from 0, unlike bound parameters. SQL NULL reads as 0, so check is_null() first
// where the difference matters.
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::string Statement::text(int column) const {
  // The text is fetched before its length, because fetching may convert the value and change its
  // byte count. A NULL column gives a null pointer and becomes an empty string.
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes), std::size_t(sqlite3_column_bytes(statement_.get(), column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  // The NULL test comes before the read: SQLite leaves the column type undefined once a value has
  // been converted.
  if (is_null(column)) return std::nullopt;
  return text(column);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

std::expected<std::unique_ptr<Database>, std::string> Database::open(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  int status = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
  // SQLite usually hands back a handle even when opening fails, and it must be closed too, so
  // ownership is taken before the status is looked at. The message below is built while db still
  // holds the handle.
  std::unique_ptr<Database> db(new Database(raw));
  if (status != SQLITE_OK) {
    return std::unexpected("cannot open the database " + path.string() + ": " +
                           (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(status)));
  }
  // Waits up to 5000 ms for a lock held by another process, such as an admin command, before a
  // statement fails as busy.
  sqlite3_busy_timeout(raw, 5000);
  try {
    // WAL: the admin commands can write while the service runs; a crash loses nothing committed.
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    // SQLite keeps this setting per connection and has it off by default; without it the ON DELETE
    // CASCADE clauses in the schema would do nothing.
    db->exec("PRAGMA foreign_keys = ON");
    // IF NOT EXISTS leaves present tables as they are, so this can run at every opening, but an
    // edited column in kSchema does not reach an existing file.
    db->exec(kSchema);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  return db;
}

Statement Database::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // Only the first statement in the text is compiled, as the tail pointer is not asked for;
  // scripts of several statements go through exec(). On failure SQLite leaves the statement null,
  // so there is nothing to finalize.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_.get()));
  return Statement(db_.get(), statement);
}

void Database::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite allocates the message, so it is copied and freed before the throw.
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("database: " + text);
  }
}

}  // namespace voxalune::account
