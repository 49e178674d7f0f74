#pragma once
// A thin owning layer over SQLite: one connection, prepared statements with bound parameters
// (never text pasted into SQL), and the account service's tables.
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace voxalune::account {

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  // Binds the next parameter (1, 2, ... in the order of the calls).
  Statement& bind(std::int64_t value);
  Statement& bind(int value) { return bind(std::int64_t(value)); }
  Statement& bind(bool value) { return bind(std::int64_t(value ? 1 : 0)); }
  Statement& bind(std::string_view value);
  Statement& bind(const char* value) { return bind(std::string_view(value)); }
  Statement& bind(const std::string& value) { return bind(std::string_view(value)); }
  Statement& bind(const std::optional<std::string>& value);
  Statement& bind(std::optional<std::int64_t> value) { return value ? bind(*value) : bind(nullptr); }
  Statement& bind(std::nullptr_t);

  // Runs one step: true while a row is there. A failure throws (caught by the server, which
  // answers 500), as it means a broken database rather than bad input.
  bool step();
  // Runs to the end, for statements that return no rows.
  void run();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  bool is_null(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  int next_ = 1;
};

class Database {
 public:
  // Opens (creating if needed) the database file and brings its tables up to date.
  static std::expected<std::unique_ptr<Database>, std::string> open(const std::filesystem::path& path);

  Statement prepare(std::string_view sql);
  void exec(const char* sql);
  // As exec, but reports a failure instead of throwing (for clean-up paths).
  bool try_exec(const char* sql) noexcept { return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_.get()); }
  int changes() const { return sqlite3_changes(db_.get()); }

  // The connection is shared by the server's threads: every use holds this lock.
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
  std::mutex mutex_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done_) db_.try_exec("ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    db_.exec("COMMIT");
    done_ = true;
  }

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace voxalune::account
