// Deep-link sign-in against a loopback account service: the token in the URL, its exchange
// and every envelope, the pending sign-in and its commands, the subscription; the
// deeplink-token subcommand and the installed desktop entry.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>

#include "lib/deep_link.h"
#include "lib/hooks.h"
#include "net_fixture.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using state::DeepLinkAuth;
using testing::LoopbackServer;
using testing::read_file;

// The parser returns the raw text after the first "=" of the pair and decodes nothing. An optional
// tells two cases apart: no token pair with a value (nullopt) and a token that is there but empty
// ("").
TEST(DeepLinkToken, TakesTheFirstTokenPairAsItStands) {
  // The query runs from the first "?" to the second one, if any, so "token=abc?x=1" yields "abc".
  // A "#" does not end it: "token=abc#frag" keeps the fragment, but in "auth#token=abc" there is
  // no query at all. The name is matched by letter case, and the empty piece before "&token=x" is
  // skipped.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"voxalune://auth?token=abc123", "abc123"},
      {"voxalune://auth?state=1&token=abc&token=def", "abc"},
      {"voxalune://auth?Token=abc", std::nullopt},
      {"voxalune://auth?token", std::nullopt},
      {"voxalune://auth?token&token=later", std::nullopt},  // the first "token" pair decides
      {"voxalune://auth?token=", ""},
      {"voxalune://auth?token=a=b==", "a=b=="},
      {"voxalune://auth?token=abc#frag", "abc#frag"},
      {"voxalune://auth?token=abc?x=1", "abc"},
      {"voxalune://auth?token=a%20b%2F", "a%20b%2F"},
      {"voxalune://auth?x=1", std::nullopt},
      {"voxalune://auth", std::nullopt},
      {"voxalune://auth#token=abc", std::nullopt},
      {"voxalune://a?b?token=abc", std::nullopt},  // the query ends at the second "?"
      {"voxalune://auth?&token=x", "x"},
  };
  for (const auto& [url, token] : cases) EXPECT_EQ(parse_deep_link_token(url), token) << url;
}

TEST(DeepLinkToken, OnlyCharactersThatWouldChangeTheRequestAreEncoded) {
  // A "%" stays when two hex digits follow it, otherwise it becomes %25: "%zz%4" turns into
  // "%25zz%254", because zz is not hex and the 4 stands alone. "&" is legal in a query but is
  // encoded, as it would begin a new pair. Characters outside ASCII are encoded byte by byte, so
  // the two bytes of é give %C3%A9.
  const std::pair<const char*, const char*> cases[] = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"eyJ.a-b_c~d+e/f=g:h@i!$'()*,;", "eyJ.a-b_c~d+e/f=g:h@i!$'()*,;"},  // all legal in a query
      {"a%20b%2f", "a%20b%2f"},                                             // escapes kept as they are
      {"abc#frag", "abc%23frag"},
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"%zz%4", "%25zz%254"},
      {"a&b", "a%26b"},
      {"line\r\nX: y", "line%0D%0AX:%20y"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"<\"{|}\\^`>", "%3C%22%7B%7C%7D%5C%5E%60%3E"},
  };
  for (const auto& [token, encoded] : cases) EXPECT_EQ(encode_query_value(token), encoded) << token;
}

// The account service's exchange: records what it was sent and answers with the set reply.
class DeepLinkTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    // Keeps the token in two forms: the target as it came over the wire and the parameter as
    // httplib decoded it. The lock is needed because links announced by the shell are exchanged in
    // separate tasks, so two requests may overlap.
    server.server.Get("/auth/deep-link/consume", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        targets.push_back(req.target);
        tokens.push_back(req.get_param_value("token"));
        accept = req.get_header_value("Accept");
        // Records just whether the header was there; the exchange is expected to send none.
        authorization = req.has_header("Authorization");
      }
      res.status = status;
      res.set_content(body, type);
    });
    server.start();
    // Set after start(), when the server has its port.
    app->api_base_url = "http://127.0.0.1:" + std::to_string(server.port());
  }

  // The reply holds for all later requests until the next call. Set it before the exchange begins,
  // since the handler reads these fields on its own thread.
  void answer_with(std::string reply, int code = 200, std::string content_type = "application/json") {
    body = std::move(reply);
    status = code;
    type = std::move(content_type);
  }

  LoopbackServer server;
  std::mutex mutex;
  std::vector<std::string> targets;
  std::vector<std::string> tokens;
  std::string accept;
  bool authorization = false;
  std::atomic<int> status = 200;
  std::string body;
  std::string type = "application/json";
};

TEST_F(DeepLinkTest, TheExchangeReadsOnlyWhatItNeedsOfTheEnvelope) {
  // One envelope with the HTTP status it comes with, and what the exchange must return for it.
  struct Case {
    std::string reply;
    int status;
    std::expected<DeepLinkAuth, std::string> result;
  };
  // Success takes the boolean true; the text "true" is a failure. The user id must be a JSON
  // integer that fits 64 signed bits: "42", 42.0 and 9223372036854775808 (one above the maximum)
  // all become 0, while the minimum is kept. Fields that are absent or of another type turn empty
  // without failing the exchange. On failure a text in "message" is the error, and otherwise it is
  // "Failed".
  const Case cases[] = {
      {R"({"success":true,"data":{"token":"acct","userId":42,"name":"Ada","email":"ada@example.test","x":1}})", 200,
       DeepLinkAuth{"acct", 42, "Ada", "ada@example.test"}},
      {R"({"success":true,"data":{"userId":"42"}})", 200, DeepLinkAuth{"", 0, "", ""}},
      {R"({"success":true,"data":{"userId":42.0,"name":7}})", 200, DeepLinkAuth{"", 0, "", ""}},
      {R"({"success":true,"data":{"userId":-9223372036854775808}})", 200, DeepLinkAuth{"", INT64_MIN, "", ""}},
      {R"({"success":true,"data":{"userId":9223372036854775808}})", 200, DeepLinkAuth{"", 0, "", ""}},
      {R"({"success":true})", 200, DeepLinkAuth{}},
      {R"({"success":true,"data":{"token":"t","userId":7}})", 401, DeepLinkAuth{"t", 7, "", ""}},  // status ignored
      {R"({"success":"true","data":{"token":"t"}})", 200, std::unexpected("Failed")},
      {R"({"success":false,"message":"Token expired"})", 400, std::unexpected("Token expired")},
      {R"({"success":false,"message":{"text":"no"}})", 200, std::unexpected("Failed")},
      {R"({"message":"no success key"})", 200, std::unexpected("no success key")},
      {R"([true])", 200, std::unexpected("Failed")},
  };
  for (const auto& c : cases) {
    answer_with(c.reply, c.status);
    // The status has no influence in either direction: a 401 with success true signs in, and a 200
    // with success false does not.
    EXPECT_EQ(consume_deep_link_token(app->api_base_url, "abc"), c.result) << c.reply;
  }
  // These two hold what the last request of the loop sent.
  EXPECT_EQ(accept, "application/json");
  EXPECT_FALSE(authorization);

  // A body that is not JSON is the one reply here that gives a decoding error instead of "Failed".
  // Just its prefix is compared, since the rest is the parser's own wording.
  answer_with("<html>maintenance</html>", 503, "text/html");
  auto html = consume_deep_link_token(app->api_base_url, "abc");
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("error decoding response body: ")) << html.error();
  // An empty body is not valid JSON either, so a 204 is a failure and not an empty sign-in.
  answer_with("", 204);
  EXPECT_FALSE(consume_deep_link_token(app->api_base_url, "abc"));

  auto refused = consume_deep_link_token("http://127.0.0.1:1", "abc");
  ASSERT_FALSE(refused);
  // Without its first letter the word matches both "Connect" and "connect".
  EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();
}

TEST_F(DeepLinkTest, TheTokenReachesTheServiceWhole) {
  answer_with(R"({"success":false,"message":"x"})");
  const std::string plain = "eyJhbGciOi.J9-_~+/=";
  // Has one character of each awkward kind: a space, a "#" that would start a fragment, an "&"
  // that would start another parameter, and a "%" without hex digits after it.
  const std::string awkward = "ab c#d&e%zz";
  ASSERT_FALSE(consume_deep_link_token(app->api_base_url, plain));
  ASSERT_FALSE(consume_deep_link_token(app->api_base_url, awkward));
  // Already an escape, so it is sent unchanged. Encoding its "%" again would make it %2520, and
  // the service would read a different token.
  ASSERT_FALSE(consume_deep_link_token(app->api_base_url, "a%20b"));
  // A plain token goes out byte for byte; one that would cut the query short is encoded.
  EXPECT_EQ(targets, (std::vector<std::string>{"/auth/deep-link/consume?token=" + plain,
                                               "/auth/deep-link/consume?token=ab%20c%23d%26e%25zz",
                                               "/auth/deep-link/consume?token=a%20b"}));
  // The way there and back: after the service has decoded the query it holds the same text that
  // was passed in.
  EXPECT_EQ(tokens[1], awkward);
}

TEST_F(DeepLinkTest, ASuccessfulLinkIsPendingAnnouncedAndBringsTheWindowBack) {
  answer_with(R"({"success":true,"data":{"token":"acct-token","userId":42,"name":"Ada","email":"a@x.test"}})");
  testing::LogCapture log;
  // Runs the exchange before it returns, so the checks below need no waiting; the subscribed path
  // further down does need it.
  handle_deep_link_url(app, "voxalune://auth?token=link-token");

  // The envelope's "userId" is called "user_id" in the record that the pages get. Comparing json
  // values ignores key order, so the order is checked separately on the written text below.
  const json record = {{"token", "acct-token"}, {"user_id", 42}, {"name", "Ada"}, {"email", "a@x.test"}};
  EXPECT_EQ(shell.payloads("deep-link-login"), std::vector<json>{record});
  EXPECT_EQ(shell.window_requests(), (std::vector<std::string>{"show main", "focus main"}));
  // This is the complete log of a successful link: the user id is named, neither of the two tokens
  // is.
  EXPECT_EQ(log.records(), std::vector<std::string>{"info: Deep-link login success for user_id=42"});
  EXPECT_EQ(tokens, std::vector<std::string>{"link-token"});

  // Pending until cleared; reading it leaves it there.
  for (int i = 0; i < 2; ++i) {
    auto pending = invoke("get_pending_deep_link");
    ASSERT_TRUE(pending);
    EXPECT_EQ(json(*pending), record);
  }
  // The record's JSON form keeps its own key order.
  EXPECT_EQ(deep_link_auth_json(*app->state->lock()->pending_deep_link).dump(),
            R"({"token":"acct-token","user_id":42,"name":"Ada","email":"a@x.test"})");
  // Clearing answers null, and so does the next read: null is how the command says that nothing is
  // pending.
  auto cleared = invoke("clear_pending_deep_link");
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->is_null());
  EXPECT_TRUE(invoke("get_pending_deep_link")->is_null());
}

TEST_F(DeepLinkTest, AFailedLinkChangesNothingAndTellsNoPage) {
  // An earlier sign-in is put in place so that the test can tell "left alone" from "emptied" when
  // the links fail.
  const DeepLinkAuth earlier{"old", 1, "Old", "old@x.test"};
  app->state->lock()->pending_deep_link = earlier;
  testing::LogCapture log;

  // Three failures follow, each at a different point: no token in the link, a refusal by the
  // service, and a reply that cannot be decoded.
  handle_deep_link_url(app, "voxalune://auth?state=9");
  answer_with(R"({"success":false,"message":"Token already used"})", 410);
  handle_deep_link_url(app, "voxalune://auth?token=used");
  answer_with("<html>oops</html>", 500, "text/html");
  handle_deep_link_url(app, "voxalune://auth?token=again");
  // Prepares the last part of the test. Removing the windows and changing the reply set off
  // nothing themselves, so the checks below still speak of the three failed links.
  shell.set_windows({});
  answer_with(R"({"success":true,"data":{"token":"new","userId":2}})");

  // An ASSERT, because the next lines index into the records.
  ASSERT_EQ(log.records().size(), 3u);
  EXPECT_EQ(log.records()[0], "warning: Deep link missing token: voxalune://auth?state=[hidden]");
  EXPECT_EQ(log.records()[1], "error: Deep-link consume failed: Token already used");
  EXPECT_TRUE(log.records()[2].starts_with("error: Deep-link consume failed: error decoding response body: "));
  EXPECT_EQ(app->state->lock()->pending_deep_link, earlier);
  EXPECT_TRUE(shell.events().empty());
  EXPECT_TRUE(shell.window_requests().empty());
  EXPECT_EQ(tokens.size(), 2u);  // the link without a token asked nothing

  // Without a main window the sign-in is still stored and announced.
  handle_deep_link_url(app, "voxalune://auth?token=fresh");
  // The new sign-in replaces the earlier one, so a single sign-in is pending at a time.
  EXPECT_EQ(app->state->lock()->pending_deep_link, (DeepLinkAuth{"new", 2, "", ""}));
  EXPECT_EQ(shell.payloads("deep-link-login").size(), 1u);
}

// A link without a "token" pair may still carry a secret (another letter case, a path piece, a
// fragment, user information): the warning names the link with those parts hidden.
TEST_F(DeepLinkTest, ALinkWithoutATokenIsLoggedWithItsSecretsHidden) {
  const std::string secret = "0fdd3fc42d4815496dd8a97fc21c9f54";
  // Names of pairs stay readable and their values are hidden, even the harmless state=9. Text
  // without a name is hidden where it is the long secret, whether as a query piece, a path piece,
  // the part after the scheme or a fragment, but the lone "x" stays. User information goes up to
  // the "@", and the host remains.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"voxalune://auth?Token=" + secret, "voxalune://auth?Token=[hidden]"},
      {"voxalune://auth?state=9&access_token=" + secret + "&x", "voxalune://auth?state=[hidden]&access_token=[hidden]&x"},
      {"voxalune://auth?" + secret, "voxalune://auth?[hidden]"},
      {"voxalune://auth/" + secret, "voxalune://auth/[hidden]"},
      {"voxalune:" + secret, "voxalune:[hidden]"},
      {"voxalune://auth#token=" + secret, "voxalune://auth#[hidden]"},
      {"voxalune://me:" + secret + "@auth/", "voxalune://[hidden]@auth/"},
      {"voxalune://auth", "voxalune://auth"},
  };
  for (const auto& [url, logged] : cases) {
    SCOPED_TRACE(url);
    testing::LogCapture log;
    handle_deep_link_url(app, url);
    EXPECT_EQ(log.records(), std::vector<std::string>{"warning: Deep link missing token: " + logged});
  }
  // No link in the table has a token pair, so the service must not have been asked at all.
  EXPECT_TRUE(tokens.empty());
}

// The deep-link service as the shell offers it: the test announces URLs itself.
class AnnouncingLinks : public DeepLinks {
 public:
  // Keeps one handler: subscribing again would replace it.
  void subscribe(std::function<void(const std::string& url)> handler) override { handler_ = std::move(handler); }
  // Runs the handler on the caller's thread. It needs a subscription first, as calling an empty
  // std::function throws.
  void announce(const std::string& url) { handler_(url); }
  bool subscribed() const { return static_cast<bool>(handler_); }

 private:
  std::function<void(const std::string&)> handler_;
};

TEST_F(DeepLinkTest, EachAnnouncedUrlIsExchangedInATaskOfItsOwn) {
  AnnouncingLinks links;
  // Must be in place before subscribe_deep_links(), which finds the service through app->platform.
  app->platform.deep_links = &links;
  subscribe_deep_links(app);
  ASSERT_TRUE(links.subscribed());

  answer_with(R"({"success":true,"data":{"token":"acct","userId":5}})");
  links.announce("voxalune://auth?token=one");
  links.announce("voxalune://auth?token=two");
  // announce() may return before the exchange is done, so the test waits for both events before it
  // looks at the tokens.
  ASSERT_TRUE(shell.wait_for_event("deep-link-login", 2));
  std::vector<std::string> seen = tokens;
  // The two tasks may reach the service in either order; sorting the copy takes the order out of
  // the comparison.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  // Both links get the same reply, so the pending record is the same whichever task finishes last.
  EXPECT_EQ(app->state->lock()->pending_deep_link, (DeepLinkAuth{"acct", 5, "", ""}));
}

// Runs the built command-line program itself, so the exit status and the exact output are covered
// together with the parsing.
TEST(DeepLinkCli, DeeplinkTokenPrintsTheTokenOrExitsOne) {
  testing::TempDir dir("voxalune-deeplink-cli");
  const fs::path cli = fs::path(VOXALUNE_BINARY_DIR) / "src" / "cli" / "voxalune-cli";
  const auto run = [&](const std::string& args) {
    // The command goes through a shell, so the URLs in the calls below carry their own single
    // quotes; otherwise "?" would be open to expansion by the shell. Error output is dropped, and
    // standard output goes to a file that is read afterwards.
    const std::string command =
        "'" + cli.string() + "' " + args + " >'" + (dir.path() / "out").string() + "' 2>/dev/null";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked. A program
    // ended by a signal counts as -1, which matches none of the expected values.
    return std::pair{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir.path() / "out")};
  };
  EXPECT_EQ(run("deeplink-token 'voxalune://auth?token=a=b#c'"), (std::pair<int, std::string>{0, "a=b#c\n"}));
  // An empty token is still a token: the exit status is 0 and the output is a bare line break.
  // Without a token pair the status is 1 and nothing is printed.
  EXPECT_EQ(run("deeplink-token 'voxalune://auth?token='"), (std::pair<int, std::string>{0, "\n"}));
  EXPECT_EQ(run("deeplink-token 'voxalune://auth?Token=a'"), (std::pair<int, std::string>{1, ""}));
  // A missing argument has a status of its own, so a caller can tell wrong use from a link without
  // a token.
  EXPECT_EQ(run("deeplink-token").first, 2);
}

}  // namespace
}  // namespace voxalune::app
