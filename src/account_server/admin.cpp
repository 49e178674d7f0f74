/*
 * Carries out two maintenance commands on the account database from the command line. Each parses
 * its words, rejects bad usage before it touches the database, opens the file, takes the
 * connection lock and writes. Problems arrive as std::expected errors or as exceptions from the
 * database layer, and both end in failed(), which gives exit status 1 and a message on standard
 * error.
 */
#include "account_server/admin.h"

#include <cstdio>
#include <filesystem>

#include "account_server/database.h"
#include "account_server/options.h"
#include "account_server/release.h"
#include "account_server/tickets.h"

namespace voxalune::account {

namespace {

// The database named by --db, or the one in --data-dir (default: the user's data folder).
std::expected<std::unique_ptr<Database>, std::string> open_database(const CommandLine& line) {
  // --db wins when both options are given; --data-dir only names the folder that holds
  // account.sqlite3.
  std::filesystem::path path = line.has("db") ? std::filesystem::path(line.value("db"))
                                              : std::filesystem::path(line.value("data-dir", default_data_dir())) /
                                                    "account.sqlite3";
  // Database::open creates a missing file, so without this check a mistyped path would give a new
  // empty database instead of an error.
  if (!std::filesystem::exists(path)) return std::unexpected("no database at " + path.string());
  return Database::open(path);
}

int failed(const std::string& message) {
  std::fprintf(stderr, "voxalune-account-service: %s\n", message.c_str());
  return 1;
}

}  // namespace

int admin_reply(const std::vector<std::string>& args) {
  auto line = parse_command_line(args, {"db", "data-dir"});
  if (!line) return failed(line.error());
  // Exactly two words are accepted, so a reply with spaces in it must arrive as one quoted
  // argument.
  if (line->positional.size() != 2) return failed("usage: admin-reply [--db PATH | --data-dir DIR] TICKET_ID TEXT");
  std::int64_t ticket = 0;
  try {
    ticket = std::stoll(line->positional[0]);
  } catch (const std::exception&) {
    return failed("not a ticket id: " + line->positional[0]);
  }
  const std::string& text = line->positional[1];
  if (text.empty()) return failed("the reply is empty");
  auto db = open_database(*line);
  if (!db) return failed(db.error());
  try {
    // The lock is declared first and so released last: an early return or an exception rolls the
    // transaction back while the lock is still held.
    auto lock = (*db)->lock();
    Transaction transaction(**db);
    auto added = add_ticket_message(**db, ticket, "admin", text);
    if (!added) return failed(added.error());
    transaction.commit();
  } catch (const std::exception& error) {
    return failed(error.what());
  }
  return 0;
}

int set_release(const std::vector<std::string>& args) {
  auto line =
      parse_command_line(args, {"db", "data-dir", "latest-version", "minimum-version", "note", "download-url"});
  if (!line) return failed(line.error());
  if (!line->has("latest-version") || !line->positional.empty())
    return failed(
        "usage: set-release [--db PATH | --data-dir DIR] --latest-version V [--minimum-version V] [--note TEXT]... "
        "[--download-url URL]");
  Release release;
  release.latest_version = line->value("latest-version");
  // Without a minimum every older version may update but none must.
  release.minimum_version = line->value("minimum-version", "0");
  // Repeated --note options keep their command-line order; with none the list is empty.
  release.release_notes = line->values("note");
  if (line->has("download-url")) release.download_url = line->value("download-url");
  auto db = open_database(*line);
  if (!db) return failed(db.error());
  try {
    auto lock = (*db)->lock();
    write_release(**db, release);
  } catch (const std::exception& error) {
    return failed(error.what());
  }
  return 0;
}

}  // namespace voxalune::account
