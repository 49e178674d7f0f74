#pragma once
// Adding a message to a ticket's thread: shared by the routes (the user's messages) and the
// support team's admin command.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "account_server/database.h"

namespace voxalune::account {

// sender: "user" or "admin". Moves the ticket's last reply time. The caller holds the database.
std::expected<void, std::string> add_ticket_message(Database& db, std::int64_t ticket, std::string_view sender,
                                                    std::string_view message);

}  // namespace voxalune::account
