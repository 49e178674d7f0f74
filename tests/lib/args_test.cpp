/*
 * Checks how the accessors in args turn a JSON object into typed values or into refusal texts that
 * name the key and the command. Each returns a value or an error, so a wrong argument is reported
 * without an exception.
 */
#include <gtest/gtest.h>

#include "lib/args.h"

namespace voxalune::app {
namespace {

using nlohmann::json;

TEST(Args, RequiredKeysAndTheirRefusals) {
  const json args = json::parse(R"({"idx": 3, "neg": -1, "frac": 1.5, "text": "hi", "flag": true, "nil": null})");

  EXPECT_EQ(args::unsigned_int(args, "idx", "delete_history_entry").value(), 3u);
  EXPECT_EQ(args::unsigned_int(json::object(), "idx", "delete_history_entry").error(),
            "invalid args `idx` for command `delete_history_entry`: command delete_history_entry missing "
            "required key idx");
  // Present but unusable values: negative, fractional, text and null. Only the common start of the
  // text is compared, as the rest differs by type.
  for (const char* key : {"neg", "frac", "text", "nil"}) {
    auto refused = args::unsigned_int(args, key, "delete_history_entry");
    ASSERT_FALSE(refused) << key;
    EXPECT_TRUE(refused.error().starts_with(std::string("invalid args `") + key +
                                            "` for command `delete_history_entry`: invalid "))
        << refused.error();
  }

  EXPECT_EQ(args::string(args, "text", "copy_to_clipboard").value(), "hi");
  EXPECT_FALSE(args::string(args, "idx", "copy_to_clipboard"));
  EXPECT_TRUE(args::boolean(args, "flag", "set_agent_mode").value());
  EXPECT_FALSE(args::boolean(args, "text", "set_agent_mode"));
  // any() takes null as a value, since the key is there; only a missing key is refused.
  EXPECT_EQ(args::any(args, "nil", "call_agent_api").value(), json(nullptr));
  EXPECT_FALSE(args::any(args, "messages", "call_agent_api"));
}

TEST(Args, OptionalStringTreatsMissingAndNullAsNone) {
  const json args = json::parse(R"({"a": null, "b": "x", "c": 1})");
  EXPECT_EQ(args::optional_string(args, "a", "c").value(), std::nullopt);
  EXPECT_EQ(args::optional_string(args, "missing", "c").value(), std::nullopt);
  EXPECT_EQ(args::optional_string(args, "b", "c").value(), "x");
  // A number is refused, not treated as none.
  EXPECT_FALSE(args::optional_string(args, "c", "download_model"));
}

}  // namespace
}  // namespace voxalune::app
