// An account's data on the service: app sessions, usage records with their statistics and the
// account summary, the settings copy, agent profiles and settings, and support tickets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "account_server/api.h"

namespace voxalune::testing {
namespace {

using nlohmann::json;

// The members initialise in this order: the service is constructed, api is built on it, and Ada is
// registered through it, so each test begins with her token and an account that has no data yet.
// The later members depend on the service and must stay below it.
class AccountDataTest : public ::testing::Test {
 protected:
  AccountServiceProcess service;
  Api api{service};
  TestAccount ada = service.register_account("Ada", "ada@example.test");
};

// Builds a complete, valid record. The character count is derived as five per word, so 120 words
// give 600, and the enhancement model is present only in an enhanced record.
json usage_record(int words, int processing_ms, bool enhanced) {
  json record{{"session_uuid", "5b6c0a52-52b8-4b8e-9d55-8f4f6f0e2a11"},
              {"word_count", words},
              {"character_count", words * 5},
              {"processing_ms", processing_ms},
              {"whisper_model", "small"},
              {"injection_mode", "type"},
              {"language", "auto"},
              {"enhancement_used", enhanced}};
  if (enhanced) record["enhancement_model"] = "SmolLM2TinyQ8";
  return record;
}

// The body with the key set to the value, or left out for null.
json with(json body, const std::string& key, const json& value) {
  // Null serves as the mark for removal, so this helper can't send a literal null. The body is
  // taken by value, which leaves the caller's object as it was.
  if (value.is_null()) {
    body.erase(key);
  } else {
    body[key] = value;
  }
  return body;
}

// Formats the current date in UTC, to match the service's timestamps, which end in Z.
std::string utc_today(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

// The UTC day (or month) read before an action and again after it: what the action stamped is
// one of the two, so a run across midnight passes too.
struct UtcDays {
  explicit UtcDays(const char* format) : format(format) {}
  const char* format;
  std::string before = utc_today(format);
  std::string after;
  const UtcDays& read_after() {
    after = utc_today(format);
    return *this;
  }
  bool either(const std::string& day) const { return day == before || day == after; }
};

TEST_F(AccountDataTest, SessionsStartAndEndNewestFirstInTheSummary) {
  const json one{{"session_uuid", "11111111-1111-4111-8111-111111111111"}, {"platform", "linux"}, {"app_version", "0.1.0"}};
  const json two{{"session_uuid", "22222222-2222-4222-8222-222222222222"}, {"platform", "linux"}, {"app_version", "0.1.0"}};
  UtcDays started_on{"%Y-%m-%d"};
  ASSERT_TRUE(api.post("/sessions/start", one, ada.token).success());
  started_on.read_after();
  ASSERT_TRUE(api.post("/sessions/start", two, ada.token).success());
  Reply ended = api.post("/sessions/end", {{"session_uuid", one["session_uuid"]}}, ada.token);
  ASSERT_TRUE(ended.success()) << ended;
  std::string ended_at = ended.data()["ended_at"];
  // A second end keeps the first end time.
  EXPECT_EQ(api.post("/sessions/end", {{"session_uuid", one["session_uuid"]}}, ada.token).data()["ended_at"], ended_at);

  Reply summary = api.get("/account/summary", ada.token);
  ASSERT_TRUE(summary.success()) << summary;
  const json& sessions = summary.data()["recent_sessions"];
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["session_uuid"], two["session_uuid"]);
  EXPECT_FALSE(sessions[0].contains("ended_at"));  // still open
  EXPECT_EQ(sessions[1]["session_uuid"], one["session_uuid"]);
  EXPECT_EQ(sessions[1]["platform"], "linux");
  EXPECT_EQ(sessions[1]["app_version"], "0.1.0");
  EXPECT_EQ(sessions[1]["ended_at"], ended_at);
  // ISO 8601 in UTC.
  std::string started = sessions[1]["started_at"];
  ASSERT_EQ(started.size(), 20u) << started;
  EXPECT_TRUE(started_on.either(started.substr(0, 10))) << started;
  EXPECT_EQ(started[10], 'T');
  EXPECT_EQ(started.back(), 'Z');

  expect_refusals(api, ada.token, {
      {"POST", "/sessions/end", {{"session_uuid", "33333333-3333-4333-8333-333333333333"}}, 404, "Session not found."},
      {"POST", "/sessions/start", {{"platform", "linux"}, {"app_version", "0.1.0"}}, 422,
       "The session uuid field is required."},
      {"POST", "/sessions/start", {{"session_uuid", "x"}, {"platform", 3}, {"app_version", "0.1.0"}}, 422,
       "The platform must be a string."},
      {"POST", "/sessions/end", json::object(), 422, "The session uuid field is required."},
  });
}

TEST_F(AccountDataTest, UsageCountsInTheMonthAndInEveryPeriodsBuckets) {
  UtcDays posted_on{"%Y-%m-%d"};
  UtcDays posted_in{"%Y-%m"};
  ASSERT_TRUE(api.post("/usage", usage_record(120, 2000, false), ada.token).success());
  ASSERT_TRUE(api.post("/usage", usage_record(30, 1000, true), ada.token).success());
  posted_on.read_after();
  posted_in.read_after();
  if (posted_on.before != posted_on.after) GTEST_SKIP() << "the day turned between the two uses";

  Reply summary = api.get("/account/summary", ada.token);
  EXPECT_EQ(summary.data()["usage_this_month"],
            (json{{"entries", 2}, {"words", 150}, {"processing_ms", 3000}, {"enhanced_entries", 1}}));

  struct Case {
    std::string query;
    std::size_t buckets;
    std::string type;
    const UtcDays& posted;
  };
  const Case periods[] = {
      {"", 7, "daily", posted_on},
      {"?period=week", 7, "daily", posted_on},
      {"?period=month", 30, "daily", posted_on},
      {"?period=year", 12, "monthly", posted_in},
  };
  for (const Case& c : periods) {
    UtcDays asked{c.posted.format};
    Reply stats = api.get("/usage/stats" + c.query, ada.token);
    asked.read_after();
    ASSERT_TRUE(stats.success()) << c.query << " " << stats;
    EXPECT_EQ(stats.data()["totals"], (json{{"words", 150}, {"processing_ms", 3000}, {"entries", 2}})) << c.query;
    EXPECT_EQ(stats.data()["bucket_type"], c.type) << c.query;
    const json& buckets = stats.data()["buckets"];
    ASSERT_EQ(buckets.size(), c.buckets) << c.query;
    // The last bucket is the day (month) of the request; the uses sit in the bucket of the day
    // they were posted on, the last one unless the day turned since.
    const std::string last = buckets.back()["bucket"];
    EXPECT_TRUE(asked.either(last)) << c.query << " " << last;
    const json& used = last == c.posted.before ? buckets.back() : buckets[buckets.size() - 2];
    EXPECT_EQ(used, (json{{"bucket", c.posted.before}, {"words", 150}})) << c.query;
    EXPECT_EQ(buckets.front()["words"], 0) << c.query;
    // Oldest first, one bucket per day or month.
    for (std::size_t i = 1; i < buckets.size(); ++i)
      EXPECT_LT(buckets[i - 1]["bucket"].get<std::string>(), buckets[i]["bucket"].get<std::string>());
  }
  EXPECT_EQ(api.get("/usage/stats?period=decade", ada.token).status, 422);

  struct Refused {
    std::string key;
    json value;  // null: left out
    std::string message;
  };
  const Refused refused[] = {
      {"word_count", nullptr, "The word count field is required."},
      {"word_count", -1, "The word count must be at least 0."},
      {"processing_ms", 1.5, "The processing ms must be an integer."},
      {"processing_ms", "12", "The processing ms must be an integer."},
      {"enhancement_used", "true", "The enhancement used field must be true or false."},
      {"whisper_model", nullptr, "The whisper model field is required."},
      {"enhancement_model", 3, "The enhancement model must be a string."},
  };
  for (const Refused& r : refused) {
    Reply reply = api.post("/usage", with(usage_record(10, 100, false), r.key, r.value), ada.token);
    EXPECT_EQ(reply.status, 422) << r.key;
    EXPECT_EQ(reply.message(), r.message) << r.key;
  }
  // The refused ones left the figures alone.
  EXPECT_EQ(api.get("/account/summary", ada.token).data()["usage_this_month"]["entries"], 2);
}

// Serves both as the body to send and as the expected reply, and gives a new object on each call,
// so a test may alter its own copy.
json config_copy() {
  return {{"whisper_model", "SmallEn"}, {"llm_enabled", true},      {"llm_model", "Qwen25_05BQ4"},
          {"llm_behavior", "smart"},    {"injection_mode", "Clipboard"}, {"language", "de"},
          {"tone", "neutral"},          {"sound_enabled", false},     {"hotkey", "Ctrl+Alt+D"},
          {"ai_prompt", "Be brief."}};
}

TEST_F(AccountDataTest, ConfigCopyIsNullUntilStoredThenTheTenKeys) {
  Reply none = api.get("/config", ada.token);
  ASSERT_TRUE(none.success()) << none;
  EXPECT_TRUE(none.data().is_null());

  json sent = config_copy();
  sent["recording_mode"] = "Toggle";  // not one of the ten: not kept
  Reply stored = api.put("/config", sent, ada.token);
  ASSERT_TRUE(stored.success()) << stored;
  Reply read = api.get("/config", ada.token);
  // Compares the whole object, so the extra key sent above would show up as a difference if it
  // were kept.
  EXPECT_EQ(read.data(), config_copy());

  // Two values are of the wrong type; the two nulls make with drop the key, so a partial copy is
  // refused too.
  const std::pair<std::string, json> refused[] = {
      {"llm_enabled", "yes"}, {"sound_enabled", nullptr}, {"hotkey", 5}, {"whisper_model", nullptr}};
  for (const auto& [key, value] : refused) {
    Reply reply = api.put("/config", with(config_copy(), key, value), ada.token);
    EXPECT_EQ(reply.status, 422) << key;
    EXPECT_FALSE(reply.success()) << key;
  }
  // The copy from before the refused calls must still be whole, with none of their values taken
  // over.
  EXPECT_EQ(api.get("/config", ada.token).data(), config_copy());
}

TEST_F(AccountDataTest, AgentProfilesWithTheirLimits) {
  Reply empty = api.get("/agent/profiles", ada.token);
  ASSERT_TRUE(empty.success()) << empty;
  EXPECT_EQ(empty.data()["profiles"], json::array());

  // Created first but with the higher sort_order, so the listing below can tell sort order from
  // creation order.
  Reply email = api.post("/agent/profiles", {{"name", "Email"}, {"instruction", "Write an email."}, {"sort_order", 1}},
                         ada.token);
  ASSERT_TRUE(email.success()) << email;
  Reply ticket = api.post("/agent/profiles", {{"name", "Ticket"}, {"instruction", "Write a ticket."}, {"sort_order", 0}},
                          ada.token);
  ASSERT_TRUE(ticket.success()) << ticket;
  json id = email.data()["id"];

  Reply listed = api.get("/agent/profiles", ada.token);
  ASSERT_EQ(listed.data()["profiles"].size(), 2u);
  EXPECT_EQ(listed.data()["profiles"][0]["name"], "Ticket");  // by sort_order
  EXPECT_EQ(listed.data()["profiles"][1]["instruction"], "Write an email.");

  // A field left out of the update keeps its value: the name stays Email while the instruction
  // changes.
  Reply changed = api.put("/agent/profiles/" + id.dump(), {{"instruction", "Write a formal email."}}, ada.token);
  ASSERT_TRUE(changed.success()) << changed;
  EXPECT_EQ(changed.data()["name"], "Email");
  EXPECT_EQ(changed.data()["instruction"], "Write a formal email.");

  // The lengths 51 and 5001 are one past their limits. None of these calls may create a profile,
  // as the count further down starts from the two made so far.
  expect_refusals(api, ada.token, {
      {"POST", "/agent/profiles", {{"name", std::string(51, 'n')}, {"instruction", "x"}}, 422,
       "The name must not be greater than 50 characters."},
      {"POST", "/agent/profiles", {{"name", "Long"}, {"instruction", std::string(5001, 'i')}}, 422,
       "The instruction must not be greater than 5000 characters."},
      {"POST", "/agent/profiles", {{"name", "  "}, {"instruction", "x"}}, 422, "The name field is required."},
      {"POST", "/agent/profiles", {{"name", "NoText"}}, 422, "The instruction field is required."},
      {"PUT", "/agent/profiles/999999", {{"name", "X"}}, 404, "Profile not found."},
      {"DELETE", "/agent/profiles/999999", nullptr, 404, "Profile not found."},
  });
  // Exactly 50 characters (of any script) and 5000 are fine.
  std::string fifty;
  // The letter takes two bytes in UTF-8, so the name is 100 bytes long and passes only if the
  // limit counts characters.
  for (int i = 0; i < 50; ++i) fifty += "é";
  ASSERT_TRUE(api.post("/agent/profiles", {{"name", fifty}, {"instruction", std::string(5000, 'i')}}, ada.token).success());

  // Two profiles and the one with the long name make 3; the loop runs from 3 to 19 and adds 17,
  // which reaches the limit of 20 exactly.
  for (int i = 3; i < 20; ++i)
    ASSERT_TRUE(api.post("/agent/profiles", {{"name", "P" + std::to_string(i)}, {"instruction", "x"}}, ada.token).success());
  Reply over = api.post("/agent/profiles", {{"name", "One too many"}, {"instruction", "x"}}, ada.token);
  EXPECT_EQ(over.status, 422);
  EXPECT_EQ(over.message(), "You can have at most 20 profiles.");

  // Deleting one brings 20 down to 19, which also shows that the refused one was not stored, and
  // the next create fits again.
  ASSERT_TRUE(api.del("/agent/profiles/" + id.dump(), ada.token).success());
  EXPECT_EQ(api.get("/agent/profiles", ada.token).data()["profiles"].size(), 19u);
  EXPECT_TRUE(api.post("/agent/profiles", {{"name", "Room again"}, {"instruction", "x"}}, ada.token).success());
}

TEST_F(AccountDataTest, AgentSettingsHoldTheHotkeyOrNull) {
  EXPECT_EQ(api.get("/agent/settings", ada.token).data(), (json{{"hotkey", nullptr}}));
  ASSERT_TRUE(api.put("/agent/settings", {{"hotkey", "Ctrl+Alt+A"}}, ada.token).success());
  EXPECT_EQ(api.get("/agent/settings", ada.token).data(), (json{{"hotkey", "Ctrl+Alt+A"}}));
  // An explicit null clears the hotkey, whereas a body without the key is refused below, so
  // clearing has to be asked for.
  ASSERT_TRUE(api.put("/agent/settings", {{"hotkey", nullptr}}, ada.token).success());
  EXPECT_EQ(api.get("/agent/settings", ada.token).data(), (json{{"hotkey", nullptr}}));
  EXPECT_EQ(api.put("/agent/settings", {{"hotkey", 3}}, ada.token).status, 422);
  EXPECT_EQ(api.put("/agent/settings", json::object(), ada.token).status, 422);
}

// Runs one ticket from creation through a user reply and an admin reply to closing, then checks
// that it takes no further reply.
TEST_F(AccountDataTest, TicketThreadWithRepliesFromBothSidesAndClose) {
  Reply created = api.post("/support/tickets", {{"title", "Hotkey does nothing"}, {"message", "Since today."}}, ada.token);
  ASSERT_TRUE(created.success()) << created;
  json id = created.data()["id"];
  ASSERT_TRUE(id.is_number_integer());
  std::string path = "/support/tickets/" + id.dump();

  ASSERT_TRUE(api.post(path + "/reply", {{"message", "Still broken."}}, ada.token).success());
  // The admin's reply goes through service.admin and not through api; 0 means that it was
  // accepted.
  ASSERT_EQ(service.admin("admin-reply", {id.dump(), "Which desktop do you use?"}), 0);

  Reply thread = api.get(path, ada.token);
  ASSERT_TRUE(thread.success()) << thread;
  EXPECT_EQ(thread.data()["id"], id);
  EXPECT_EQ(thread.data()["title"], "Hotkey does nothing");
  EXPECT_EQ(thread.data()["status"], "in_progress");
  const json& messages = thread.data()["messages"];
  // The text sent with the new ticket is the first message, so two replies make three. The loop
  // below indexes up to 2, so a shorter thread must end the test here.
  ASSERT_EQ(messages.size(), 3u);
  const std::pair<std::string, std::string> expected[] = {
      {"user", "Since today."}, {"user", "Still broken."}, {"admin", "Which desktop do you use?"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(messages[i]["id"].is_number_integer());
    EXPECT_EQ(messages[i]["sender_type"], expected[i].first);
    EXPECT_EQ(messages[i]["message"], expected[i].second);
    EXPECT_TRUE(messages[i]["created_at"].get<std::string>().ends_with("Z"));
  }

  ASSERT_TRUE(api.post("/support/tickets", {{"title", "Second question"}, {"message", "Hello"}}, ada.token).success());
  Reply list = api.get("/support/tickets", ada.token);
  ASSERT_EQ(list.data()["tickets"].size(), 2u);
  for (const json& row : list.data()["tickets"]) {
    EXPECT_TRUE(row.contains("id") && row.contains("title") && row.contains("status") && row.contains("last_reply_at"));
  }

  // Close answers 204 (success without data, for the page); a closed ticket takes no reply.
  Reply closed = api.post(path + "/close", json::object(), ada.token);
  EXPECT_EQ(closed.status, 204);
  EXPECT_EQ(api.get(path, ada.token).data()["status"], "closed");
  // The ticket still exists and can be read, so the refusal is a 422 and not the 404 of an unknown
  // one.
  Reply late = api.post(path + "/reply", {{"message", "One more thing"}}, ada.token);
  EXPECT_EQ(late.status, 422);
  EXPECT_EQ(late.message(), "This ticket is closed.");

  expect_refusals(api, ada.token, {
      {"POST", "/support/tickets", {{"title", "Hey"}, {"message", "Too short a title"}}, 422,
       "The title must be at least 5 characters."},
      {"POST", "/support/tickets", {{"title", "Fine title"}}, 422, "The message field is required."},
      {"POST", "/support/tickets/999999/reply", {{"message", "Hello?"}}, 404, "Ticket not found."},
      {"POST", "/support/tickets/999999/close", json::object(), 404, "Ticket not found."},
      {"GET", "/support/tickets/999999", nullptr, 404, "Ticket not found."},
  });
  // The admin command refuses an unknown ticket.
  EXPECT_NE(service.admin("admin-reply", {"999999", "Anyone there?"}), 0);
}

}  // namespace
}  // namespace voxalune::testing
