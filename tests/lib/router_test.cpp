/*
 * Checks that route() turns down unknown names without calling the reply, and how the not-found
 * text reads.
 */
#include <gtest/gtest.h>

#include "lib/router.h"

namespace voxalune::app {
namespace {

TEST(Router, UnknownNamesAreNotTaken) {
  auto app = std::make_shared<App>();
  bool replied = false;
  // Near misses: a trailing space or other letter case must not match.
  for (const char* name : {"get_status ", "Get_Status", "no_such_command", ""}) {
    EXPECT_FALSE(route(app, name, nlohmann::json::object(), [&](CommandResult) { replied = true; })) << name;
  }
  EXPECT_FALSE(replied);
  EXPECT_EQ(not_found_text("nope"), "Command nope not found");
}

}  // namespace
}  // namespace voxalune::app
