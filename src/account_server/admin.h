#pragma once
// The support team's commands, working on the service's database file directly (there is no
// HTTP route for them): a reply to a ticket, and the release the update check announces.
#include <string>
#include <vector>

namespace voxalune::account {

// args: the words after the command's name. Returns the process exit status; messages go to
// standard error.
int admin_reply(const std::vector<std::string>& args);
int set_release(const std::vector<std::string>& args);

}  // namespace voxalune::account
