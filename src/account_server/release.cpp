/*
 * Keeps a single release record in the app_release row with id 1 and orders dotted version
 * numbers. Writing inserts or overwrites that row, storing the notes as JSON text, and reading
 * turns the text back into a list of strings. Neither function takes the database lock itself;
 * check_version holds it around its read.
 */
#include "account_server/release.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace voxalune::account {

namespace {

// The loop pushes before it looks for the end, so there is at least one number: an empty text
// gives {0}, and "v1.10" gives {1, 10}.
std::vector<long long> parts(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  std::vector<long long> numbers;
  while (true) {
    auto dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    long long number = 0;
    // Parsing stops at the first character that is not a digit, so "3-beta" counts as 3. With no
    // digits, or a value too large for the type, number keeps its 0.
    std::from_chars(part.data(), part.data() + part.size(), number);
    numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  auto left = parts(a);
  auto right = parts(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    // The shorter version is padded with zeros, which makes "1.2" equal to "1.2.0".
    long long x = i < left.size() ? left[i] : 0;
    long long y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<Release> read_release(Database& db) {
  auto row = db.prepare("SELECT latest_version, minimum_version, release_notes, download_url FROM app_release WHERE id = 1");
  if (!row.step()) return std::nullopt;
  Release release{row.text(0), row.text(1), {}, row.optional_text(3)};
  // With exceptions turned off, broken JSON gives a discarded value that is not an array, so the
  // release is still returned, with no notes.
  auto notes = nlohmann::json::parse(row.text(2), nullptr, false);
  if (notes.is_array())
    for (const auto& note : notes)
      if (note.is_string()) release.release_notes.push_back(note.get<std::string>());
  return release;
}

void write_release(Database& db, const Release& release) {
  db.prepare(
        "INSERT INTO app_release (id, latest_version, minimum_version, release_notes, download_url) "
        "VALUES (1, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET latest_version = excluded.latest_version, "
        "minimum_version = excluded.minimum_version, release_notes = excluded.release_notes, "
        "download_url = excluded.download_url")
      .bind(release.latest_version)
      .bind(release.minimum_version)
      .bind(nlohmann::json(release.release_notes).dump())
      .bind(release.download_url)
      .run();
}

}  // namespace voxalune::account
