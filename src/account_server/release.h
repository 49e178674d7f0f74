#pragma once
// The release the update check answers with, kept in the database (set by the admin command).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account_server/database.h"

namespace voxalune::account {

struct Release {
  std::string latest_version;
  // Versions below this one must update ("force"); those below the latest may ("optional").
  std::string minimum_version;
  std::vector<std::string> release_notes;
  std::optional<std::string> download_url;
};

std::optional<Release> read_release(Database& db);
void write_release(Database& db, const Release& release);

// Compares dotted version numbers part by part as numbers ("0.10.0" after "0.9.1"); a missing
// part counts as 0 and a part that is not a number as 0.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace voxalune::account
