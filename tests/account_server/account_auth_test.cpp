// The account service's accounts: registration, sign-in and sign-out, /me and the profile, the
// avatar picture, and the one-time deep-link exchange; real HTTP against the real program.
#include <gtest/gtest.h>

#include "account_server/api.h"
#include "account_server/images.h"

namespace voxalune::testing {
namespace {

using nlohmann::json;

// Google Test builds a new fixture for each test, so each one has its own service object and can
// register the same people again. The service is declared before api because api is constructed
// from it.
class AccountAuthTest : public ::testing::Test {
 protected:
  AccountServiceProcess service;
  Api api{service};
};

json registration(const std::string& name, const std::string& email, const std::string& password,
                  const std::string& confirmation) {
  return {{"name", name}, {"email", email}, {"password", password}, {"password_confirmation", confirmation}};
}

TEST_F(AccountAuthTest, RegistrationSignsInAndRefusesBadInput) {
  // The spaces around the name are there to be trimmed: the reply and then /me must show it
  // without them.
  Reply created = api.post("/auth/register", registration("  Rona Kells ", "rona@example.test", "12345678", "12345678"));
  ASSERT_TRUE(created.success()) << created;
  EXPECT_TRUE(created.data()["userId"].is_number_integer());
  EXPECT_EQ(created.data()["name"], "Rona Kells");
  EXPECT_EQ(created.data()["email"], "rona@example.test");
  std::string token = created.data()["token"];
  EXPECT_GE(token.size(), 32u);
  EXPECT_EQ(api.get("/me", token).data()["name"], "Rona Kells");

  // The rows rely on the account registered above: the first two reuse its address, the second in
  // other letter case, so the comparison must ignore case. Where several fields are wrong, one is
  // reported: an empty object lacks them all, yet the message speaks of the name alone.
  struct Case {
    json body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {registration("Other", "rona@example.test", "12345678", "12345678"), 422, "The email has already been taken."},
      {registration("Other", "RONA@Example.test", "12345678", "12345678"), 422, "The email has already been taken."},
      {registration("Other", "other@example.test", "1234567", "1234567"), 422,
       "The password must be at least 8 characters."},
      {registration("Other", "other@example.test", "12345678", "12345679"), 422,
       "The password confirmation does not match."},
      {registration("   ", "other@example.test", "12345678", "12345678"), 422, "The name field is required."},
      {registration("Other", "not-an-address", "12345678", "12345678"), 422, "The email must be a valid email address."},
      {json{{"name", "Other"}, {"email", "other@example.test"}}, 422, "The password field is required."},
      {json{{"name", 7}, {"email", "other@example.test"}, {"password", "12345678"}}, 422, "The name must be a string."},
      {json::object(), 422, "The name field is required."},
  };
  for (const Case& c : cases) {
    Reply reply = api.post("/auth/register", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_FALSE(reply.success()) << c.body;
    EXPECT_EQ(reply.message(), c.message) << c.body;
  }
  // None of the refused ones made an account.
  EXPECT_EQ(api.post("/auth/login", {{"email", "other@example.test"}, {"password", "12345678"}}).status, 401);
}

// Holds two live tokens for one account, one from registration and one from login, then signs out
// with the first and checks that the second still works.
TEST_F(AccountAuthTest, LoginGivesAFreshTokenAndLogoutRevokesOnlyThatOne) {
  TestAccount ada = service.register_account("Ada", "ada@example.test", "analytical");

  // The password differs from the right one only in the case of its first letter, so passwords
  // must be compared exactly.
  Reply wrong = api.post("/auth/login", {{"email", "ada@example.test"}, {"password", "Analytical"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_FALSE(wrong.success());
  EXPECT_EQ(wrong.message(), "Invalid email or password.");
  EXPECT_EQ(api.post("/auth/login", {{"email", "nobody@example.test"}, {"password", "analytical"}}).status, 401);
  EXPECT_EQ(api.post("/auth/login", {{"email", "ada@example.test"}}).message(), "The password field is required.");

  // The address is trimmed and matched without regard to case; the reply gives it in the
  // registered form.
  Reply login = api.post("/auth/login", {{"email", " ADA@example.test "}, {"password", "analytical"}});
  ASSERT_TRUE(login.success()) << login;
  EXPECT_EQ(login.data()["userId"], ada.user_id);
  EXPECT_EQ(login.data()["email"], "ada@example.test");
  std::string second = login.data()["token"];
  EXPECT_NE(second, ada.token);

  Reply out = api.post("/auth/logout", json::object(), ada.token);
  EXPECT_TRUE(out.success()) << out;
  Reply gone = api.get("/me", ada.token);
  EXPECT_EQ(gone.status, 401);
  EXPECT_EQ(gone.message(), "Unauthenticated.");
  EXPECT_TRUE(api.get("/me", second).success());
  EXPECT_EQ(api.post("/auth/logout", json::object(), ada.token).status, 401);
}

TEST_F(AccountAuthTest, AuthenticatedCallsRefuseMissingAndForeignTokens) {
  service.register_account("Ada", "ada@example.test");
  // The empty string stands for no header at all; the others are a scheme without a token, an
  // unknown token and a scheme other than Bearer. All four must get the same answer, so the reply
  // doesn't tell which of them was wrong.
  for (const std::string& header : {std::string(), std::string("Bearer "), std::string("Bearer not-a-token"),
                                    std::string("Basic YWRhOnB3")}) {
    httplib::Headers headers;
    if (!header.empty()) headers.emplace("Authorization", header);
    Reply reply = api.call("GET", "/me", {}, {}, headers);
    EXPECT_EQ(reply.status, 401) << header;
    EXPECT_FALSE(reply.success()) << header;
    EXPECT_EQ(reply.message(), "Unauthenticated.") << header;
  }
}

TEST_F(AccountAuthTest, ProfileChangesNameAndEmailEachOptional) {
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  service.register_account("Bob", "bob@example.test");

  // Only the name is sent, so the address must come back unchanged; the next call does the
  // reverse.
  Reply renamed = api.put("/profile", {{"name", " Ada L. "}}, ada.token);
  ASSERT_TRUE(renamed.success()) << renamed;
  EXPECT_EQ(renamed.data()["name"], "Ada L.");
  EXPECT_EQ(renamed.data()["email"], "ada@example.test");

  Reply moved = api.put("/profile", {{"email", "ada@lovelace.test"}}, ada.token);
  ASSERT_TRUE(moved.success()) << moved;
  // Reads both changes back through a separate call, which shows that the second update kept the
  // name set by the first.
  Reply me = api.get("/me", ada.token);
  EXPECT_EQ(me.data()["name"], "Ada L.");
  EXPECT_EQ(me.data()["email"], "ada@lovelace.test");
  EXPECT_FALSE(me.data().contains("avatar"));
  // Signing in goes by the new address.
  EXPECT_TRUE(api.post("/auth/login", {{"email", "ada@lovelace.test"}, {"password", ada.password}}).success());

  // Each row is method, path, body, expected status and message. A blank name is refused here as
  // empty, where registration calls it missing; a name left out of this body means no change.
  expect_refusals(api, ada.token, {
      {"PUT", "/profile", {{"email", "BOB@example.test"}}, 422, "The email has already been taken."},
      {"PUT", "/profile", {{"email", "no-at-sign"}}, 422, "The email must be a valid email address."},
      {"PUT", "/profile", {{"name", "  "}}, 422, "The name field must not be empty."},
      {"PUT", "/profile", {{"name", 12}}, 422, "The name must be a string."},
  });
  // Keeping one's own address is no clash.
  EXPECT_TRUE(api.put("/profile", {{"email", "ada@lovelace.test"}}, ada.token).success());
}

const std::string kPng = images::png(64, 48);

TEST_F(AccountAuthTest, AvatarIsCheckedByContentStoredAndServedBack) {
  TestAccount ada = service.register_account("Ada", "ada@example.test");

  Reply stored = api.upload_avatar(ada.token, kPng);
  ASSERT_TRUE(stored.success()) << stored;
  std::string url = stored.data()["avatar"];
  std::string prefix = service.base_url() + "/avatars/";
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  ASSERT_TRUE(url.ends_with(".png")) << url;
  EXPECT_EQ(api.get("/me", ada.token).data()["avatar"], url);

  auto http = service.client();
  auto served = http.Get(url.substr(service.base_url().size()));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(served->body, kPng);

  // Each kind by its first bytes, whatever type the upload claims.
  const std::pair<std::string, std::string> kinds[] = {
      {images::jpeg(64, 48), ".jpg"},
      {images::gif(64, 48, 64, 48), ".gif"},
      {images::webp_lossy(64, 48), ".webp"},
  };
  for (const auto& [bytes, extension] : kinds) {
    Reply reply = api.upload_avatar(ada.token, bytes, "application/octet-stream");
    ASSERT_TRUE(reply.success()) << extension << " " << reply;
    EXPECT_TRUE(reply.data()["avatar"].get<std::string>().ends_with(extension)) << reply;
  }
  // The replaced pictures are gone, the last one stays.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(service.data_dir() / "avatars")) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(http.Get(url.substr(service.base_url().size()))->status, 404);

  struct Case {
    std::string bytes;
    std::string field;
    std::string message;
  };
  const Case refused[] = {
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "avatar", "The avatar must be a file of type: jpeg, png, gif, webp."},
      {"GIF88a" + std::string(20, '\0'), "avatar", "The avatar must be a file of type: jpeg, png, gif, webp."},
      {kPng, "picture", "The avatar field is required."},
  };
  for (const Case& c : refused) {
    Reply reply = api.upload_avatar(ada.token, c.bytes, "image/png", c.field);
    EXPECT_EQ(reply.status, 422) << c.message;
    EXPECT_EQ(reply.message(), c.message);
  }
  EXPECT_EQ(api.upload_avatar("not-a-token", kPng).status, 401);
  // Only names the service gives are looked up.
  EXPECT_EQ(http.Get("/avatars/..%2Faccount.sqlite3")->status, 404);
}

TEST(AccountAvatarLimit, AnAvatarOverTheLimitIsRefused) {
  AccountServiceProcess service({"--max-avatar-bytes", "1024"});
  Api api(service);
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  Reply big = api.upload_avatar(ada.token, kPng + std::string(2000, '\0'));
  EXPECT_EQ(big.status, 422);
  EXPECT_EQ(big.message(), "The avatar must not be greater than 1 kilobytes.");
  EXPECT_TRUE(api.upload_avatar(ada.token, kPng).success());
}

// Follows one link token: a signed-in account asks for it, a caller with no bearer token trades it
// for a new sign-in, and a second trade fails.
TEST_F(AccountAuthTest, DeepLinkTokenSignsInOnceOnly) {
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  EXPECT_EQ(api.post("/auth/deep-link", json::object()).status, 401);
  Reply issued = api.post("/auth/deep-link", json::object(), ada.token);
  ASSERT_TRUE(issued.success()) << issued;
  std::string link_token = issued.data()["token"];

  Reply consumed = api.get("/auth/deep-link/consume?token=" + link_token);
  ASSERT_TRUE(consumed.success()) << consumed;
  EXPECT_EQ(consumed.data()["userId"], ada.user_id);
  EXPECT_EQ(consumed.data()["name"], "Ada");
  EXPECT_EQ(consumed.data()["email"], "ada@example.test");
  std::string fresh = consumed.data()["token"];
  // Consuming makes a third token, different from both the account's own and the one in the link.
  EXPECT_NE(fresh, ada.token);
  EXPECT_NE(fresh, link_token);
  EXPECT_TRUE(api.get("/me", fresh).success());
  // The link token is no bearer token.
  EXPECT_EQ(api.get("/me", link_token).status, 401);

  Reply again = api.get("/auth/deep-link/consume?token=" + link_token);
  EXPECT_EQ(again.status, 401);
  EXPECT_FALSE(again.success());
  EXPECT_EQ(again.message(), "The sign-in link is invalid or has expired.");
  // The separation holds the other way too: a bearer token can't be consumed as a link token.
  EXPECT_EQ(api.get("/auth/deep-link/consume?token=" + ada.token).status, 401);
  EXPECT_EQ(api.get("/auth/deep-link/consume").message(), "The token field is required.");
}

}  // namespace
}  // namespace voxalune::testing
