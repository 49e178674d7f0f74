// The agent commands against a loopback chat-completion service: the request, the answer, every
// error text, the debug-log lines (never the API key), the overlay and the history entry.
#include <gtest/gtest.h>

#include <random>

#include "lib/agent.h"
#include "lib/debug_log.h"
#include "lib/persistence.h"
#include "net_fixture.h"

namespace voxalune::app {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using testing::read_file;

// Unique per run, so that a search of the shared debug-log file finds only this test's key.
std::string unique_key() {
  // The key is a prefix plus decimal digits, so it holds no character that JSON would escape. It
  // reads the same in a header, a JSON body and a log line, and a plain find() is enough to spot
  // it.
  std::random_device device;
  return "sk-test-" + std::to_string(device()) + std::to_string(device());
}

// What the /v1/chat/completions handler got with its latest request. A new request overwrites the
// whole record, and an empty target means that none has arrived, which the refused-arguments test
// relies on.
struct Seen {
  std::string target;
  std::string authorization;
  std::string content_type;
  std::vector<std::string> header_names;
  std::string body;
};

// Fixture that puts a loopback service behind call_agent_api. A test sets the reply with
// answer_with(), runs the command through call() or invoke(), then compares the result, the
// recorded request and the captured log. Tests that need the service to echo the key add a route
// of their own to the same server.
class AgentTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    // The handler runs on a thread of the server, not on the test's. The command has its answer
    // before the test goes on, so a test looks at `seen` after the call has returned.
    server.server.Post(R"(/v1/chat/completions)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        // Assigning the whole struct, with {} for the names, drops the header names of an earlier
        // request. Without that the loop below would append to the old list.
        seen = {req.target, req.get_header_value("Authorization"), req.get_header_value("Content-Type"), {}, req.body};
        for (const auto& [name, value] : req.headers) seen.header_names.push_back(name);
      }
      res.status = reply_status;
      res.set_content(reply_body, reply_type);
    });
    // The route is registered before the server starts, so no request can come in ahead of its
    // handler. The endpoint ends at /v1 because the code under test appends /chat/completions
    // itself.
    server.start();
    endpoint = server.url("/v1");
  }

  // Sets the reply for the requests that follow; it stays in force until the next call. Call it
  // before the command, since the handler reads these fields when the request arrives.
  void answer_with(int status, std::string body, std::string type = "application/json") {
    reply_status = status;
    reply_body = std::move(body);
    reply_type = std::move(type);
  }

  // Runs the command with the fixture's key and a fixed model. In the default argument json::array
  // keeps the outer level a list, while the inner braces, being pairs that start with a string,
  // become one object: [{"role":"user","content":"hello"}]. Tests that need another key use
  // invoke() directly.
  CommandResult call(const std::string& endpoint_text, const json& messages = json::array({{{"role", "user"},
                                                                                           {"content", "hello"}}})) {
    return invoke("call_agent_api", {{"endpoint", endpoint_text}, {"apiKey", key}, {"model", "test-model"},
                                     {"messages", messages}});
  }

  // The debug-log lines that this test wrote (the facade records of dlog).
  std::vector<std::string> agent_lines(const testing::LogCapture& log) const {
    // Keeps the records that start with "info: AGENT API" and cuts the six characters of "info: ",
    // so "info: AGENT API ERROR: x" becomes "AGENT API ERROR: x". The command's error lines are
    // found here too, because they are also logged at info level.
    std::vector<std::string> out;
    for (const auto& line : log.records())
      if (line.starts_with("info: AGENT API")) out.push_back(line.substr(6));
    return out;
  }

  LoopbackServer server;
  std::string endpoint;
  // GoogleTest builds a new fixture object for each test, so this initialiser gives each test a
  // key of its own.
  const std::string key = unique_key();
  // Guards `seen` while the server's thread fills it.
  std::mutex mutex;
  Seen seen;
  int reply_status = 200;
  std::string reply_body;
  std::string reply_type;
};

// Follows one successful call from end to end: the request on the wire, the answer handed back and
// the exact sequence of log lines.
TEST_F(AgentTest, SendsTheRequestAndAnswersWithTheTrimmedContent) {
  // The \n stands inside a raw string, so it is a JSON escape that turns into a line break when
  // parsed. The content has white space at both ends, and both must be gone from the answer.
  answer_with(200, R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"  Paris \n"}}]})");
  testing::LogCapture log;
  // Three extra slashes must not reach the service: the target checked below is
  // /v1/chat/completions, with single slashes.
  auto answer = call(endpoint + "///",
                     json::array({{{"role", "system"}, {"content", "Be brief."}}, {{"role", "user"}, {"content", "Capital of France?"}}}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Paris");

  EXPECT_EQ(seen.target, "/v1/chat/completions");
  EXPECT_EQ(seen.authorization, "Bearer " + key);
  EXPECT_EQ(seen.content_type, "application/json");
  // The body is compared as text. nlohmann::json writes object keys in sorted order, hence
  // max_tokens, messages, model, and content before role, although the messages above were built
  // the other way round. The test passes no max_tokens: the command adds it.
  EXPECT_EQ(seen.body,
            R"({"max_tokens":2048,"messages":[{"content":"Be brief.","role":"system"},)"
            R"({"content":"Capital of France?","role":"user"}],"model":"test-model"})");
  // Sorting makes the comparison independent of the order in which httplib stores headers. The
  // LOCAL_ and REMOTE_ names are added by httplib's server to the request it hands over; the other
  // four came from the client. As the list is exact, a further header sent by the client would
  // fail the test.
  std::sort(seen.header_names.begin(), seen.header_names.end());
  EXPECT_EQ(seen.header_names, (std::vector<std::string>{"Authorization", "Content-Length", "Content-Type", "Host",
                                                          "LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"}));

  // The list is compared whole, so order and number of lines count. The response body is logged
  // after parsing and writing it again: "choices" now comes before "id", and the content still has
  // its white space. The success line shows the trimmed text.
  EXPECT_EQ(agent_lines(log),
            (std::vector<std::string>{
                "AGENT API: calling url=" + endpoint + "/chat/completions model=test-model",
                R"(AGENT API: messages=[{"content":"Be brief.","role":"system"},{"content":"Capital of France?","role":"user"}])",
                "AGENT API: response status=200 OK",
                R"(AGENT API: response body={"choices":[{"index":0,"message":{"content":"  Paris \n","role":"assistant"}}],"id":"x"})",
                "AGENT API SUCCESS: content=Paris",
            }));
}

// The slash inside the third URL stays doubled, since the cut works from the end of the text. An
// empty endpoint is not refused here: it yields the bare path.
TEST_F(AgentTest, EndpointsLoseOnlyTheirTrailingSlashes) {
  EXPECT_EQ(chat_completions_url("https://api.test/v1///"), "https://api.test/v1/chat/completions");
  EXPECT_EQ(chat_completions_url("https://api.test/v1"), "https://api.test/v1/chat/completions");
  EXPECT_EQ(chat_completions_url("https://api.test//v1/"), "https://api.test//v1/chat/completions");
  EXPECT_EQ(chat_completions_url(""), "/chat/completions");
}

TEST_F(AgentTest, EveryErrorTextOfTheService) {
  // One reply of the service and the complete error text that the command must make of it.
  struct Case {
    int status;
    std::string body;
    std::string type;
    std::string error;
  };
  // With status 200 the error comes from having no text at choices[0].message.content; null counts
  // as none. With the other statuses a text at error.message is shown alone. If it is absent, as
  // in the 500 and 429 rows, the whole body is shown, written again with sorted keys, so "detail"
  // moves ahead of "error". Status 599 has no reason phrase and gets a placeholder.
  const Case cases[] = {
      {200, R"({"choices":[]})", "application/json", R"(Empty response from API — full body: {"choices":[]})"},
      {200, R"({"object":"x"})", "application/json", R"(Empty response from API — full body: {"object":"x"})"},
      {200, R"({"choices":[{"message":{"content":null}}]})", "application/json",
       R"(Empty response from API — full body: {"choices":[{"message":{"content":null}}]})"},
      {401, R"({"error":{"message":"Invalid API key","type":"auth"}})", "application/json",
       "API error 401 Unauthorized: Invalid API key"},
      {500, R"({"error":{"code":7},"detail":"boom"})", "application/json",
       R"(API error 500 Internal Server Error: {"detail":"boom","error":{"code":7}})"},
      {429, R"({"error":"slow down"})", "application/json", R"(API error 429 Too Many Requests: {"error":"slow down"})"},
      {599, R"({"error":{"message":"odd"}})", "application/json", "API error 599 <unknown status code>: odd"},
  };
  // The log capture is created anew in each pass, so back() is the last line of this case and not
  // of an earlier one.
  for (const auto& c : cases) {
    answer_with(c.status, c.body, c.type);
    testing::LogCapture log;
    auto answer = call(endpoint);
    ASSERT_FALSE(answer) << c.body;
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(agent_lines(log).back(), "AGENT API ERROR: " + c.error);
  }
}

TEST_F(AgentTest, AnUnreadableBodyIsAParseErrorAfterItsStatusLine) {
  // The HTML body arrives whole but is not JSON. The parse error takes the place of the "API error
  // 502" text that a JSON body would have led to.
  answer_with(502, "<html><body>Bad Gateway</body></html>", "text/html");
  // A head that arrived, then a body cut short: the response was there, its body was not.
  testing::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"choices\":[{\"message\":");
  // The status line is logged before the body is parsed, so it must appear for both kinds of
  // broken reply.
  const std::pair<std::string, std::string> cases[] = {
      {endpoint, "AGENT API: response status=502 Bad Gateway"},
      {cut.url("/v1"), "AGENT API: response status=200 OK"},
  };
  for (const auto& [url, status_line] : cases) {
    testing::LogCapture log;
    auto answer = call(url);
    ASSERT_FALSE(answer) << url;
    EXPECT_TRUE(answer.error().starts_with("Response parse error: ")) << answer.error();
    const auto lines = agent_lines(log);
    // The four lines are the URL, the messages, the status and the error; there is no
    // response-body line, as nothing could be parsed. This is an ASSERT so that the indexes below
    // stay within the vector.
    ASSERT_EQ(lines.size(), 4u) << url;
    EXPECT_EQ(lines[2], status_line);
    EXPECT_EQ(lines[3], "AGENT API ERROR: " + answer.error());
  }
}

// A text that trims down to nothing is a success with an empty answer. Content that is null is an
// error instead, as the table of error texts shows.
TEST_F(AgentTest, WhiteSpaceOnlyContentIsAnEmptyAnswer) {
  answer_with(200, R"({"choices":[{"message":{"content":" \n\t "}}]})");
  auto answer = call(endpoint);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "");
}

TEST_F(AgentTest, NetworkFailuresAndTheKeyNeverInAnyLog) {
  testing::LogCapture log;
  // The test counts on nothing listening on port 1 of the loopback address. Just the prefix is
  // compared, because the rest of the message describes the failure of the connection.
  auto refused = call("http://127.0.0.1:1/v1");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Network error: ")) << refused.error();

  // A key with a line break would inject a header of its own: refused before anything is sent.
  const std::string original = key;
  // Called through invoke() because call() would send the fixture's own key. The messages are
  // empty, which does not matter here: the header value is what stops the call.
  auto injected = invoke("call_agent_api", {{"endpoint", endpoint}, {"apiKey", original + "\r\nX-Evil: 1"},
                                             {"model", "m"}, {"messages", json::array()}});
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error(), "Network error: invalid HTTP header value");

  // One more failure and one success follow, so that the searches at the end cover four ways
  // through the command: no connection, a refused header, an error reply and an answer. The
  // capture made at the top spans them all.
  answer_with(401, R"({"error":{"message":"bad key"}})");
  ASSERT_FALSE(call(endpoint));
  answer_with(200, R"({"choices":[{"message":{"content":"fine"}}]})");
  ASSERT_TRUE(call(endpoint));

  // The key with the line break begins with the original key, so searching for the original would
  // find either of them.
  for (const auto& line : log.records()) EXPECT_EQ(line.find(original), std::string::npos) << line;
  EXPECT_EQ(read_file(detail::kDebugLogPath).find(original), std::string::npos);
}

// A service that echoes the key in its error, and an endpoint that carries it as user
// information: the log, the facade and the page's error show the mark instead.
TEST_F(AgentTest, AnEchoedKeyIsMarkedInEveryLoggedText) {
  // The echo puts the key in two places: inside the sentence of error.message and as the complete
  // value of "key". The expected log line below shows the mark in both.
  server.server.Post("/echo/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
    const std::string presented = req.get_header_value("Authorization").substr(std::string("Bearer ").size());
    res.status = 401;
    res.set_content(json{{"error", {{"message", "Incorrect API key provided: " + presented}}}, {"key", presented}}.dump(),
                    "application/json");
  });
  const std::string port = std::to_string(server.port());
  // As it stands, and with a quote that JSON writes escaped.
  for (const std::string& secret : {key, key + "\"q"}) {
    SCOPED_TRACE(secret);
    testing::LogCapture log;
    // Taken anew for each secret: its length tells where the text of this pass begins in the
    // debug-log file, which already has older content.
    const std::string debug_log_before = read_file(detail::kDebugLogPath);
    auto answer = invoke("call_agent_api", {{"endpoint", "http://agent:" + secret + "@127.0.0.1:" + port + "/echo"},
                                            {"apiKey", secret}, {"model", "test-model"},
                                            {"messages", json::array()}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "API error 401 Unauthorized: Incorrect API key provided: [api key]");

    const std::vector<std::string> lines = agent_lines(log);
    ASSERT_FALSE(lines.empty());
    // The logged URL has lost the whole user-information part, name and separators included, not
    // just the secret in it.
    EXPECT_EQ(lines.front(), "AGENT API: calling url=http://127.0.0.1:" + port + "/echo/chat/completions model=test-model");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"(AGENT API: response body={"error":{"message":"Incorrect API key provided: [api key]"},)"
                        R"("key":"[api key]"})"),
              lines.end());
    EXPECT_EQ(lines.back(), "AGENT API ERROR: " + answer.error());
    // This goes through all captured records, not just the AGENT API lines, so a leak by another
    // part of the program during the call would show as well.
    for (const auto& line : log.records()) {
      EXPECT_EQ(line.find(key), std::string::npos) << line;
      EXPECT_EQ(line.find("agent:"), std::string::npos) << line;
    }
    // Cuts off what the file held before this pass. The mark is looked for first: it proves that
    // the new text was really read, so that the absence of the key below means something.
    const std::string written = read_file(detail::kDebugLogPath).substr(debug_log_before.size());
    EXPECT_NE(written.find("[api key]"), std::string::npos) << written;
    EXPECT_EQ(written.find(key), std::string::npos) << written;
  }
}

// Keys of one letter (common for local servers) and keys that JSON writes escaped: every
// occurrence is marked once, and the letters of a mark already set stay as they are.
TEST_F(AgentTest, ShortKeysAreMarkedInOnePass) {
  server.server.Post("/short/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
    const std::string presented = req.get_header_value("Authorization").substr(std::string("Bearer ").size());
    res.status = 401;
    res.set_content(json{{"error", {{"message", "bad token " + presented}}}}.dump(), "application/json");
  });
  // Marking works on the complete error text, status phrase included, and is case-sensitive. For
  // "a", "Unauthorized" becomes "Un[api key]uthorized" and "bad" becomes "b[api key]d", while the
  // capital A of "API" stays. The mark itself contains a, k and e, so a second pass over the text
  // would mark it again from within. The last two keys hold a quote and a backslash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a", "API error 401 Un[api key]uthorized: b[api key]d token [api key]"},
      {"k", "API error 401 Unauthorized: bad to[api key]en [api key]"},
      {"e", "API [api key]rror 401 Unauthoriz[api key]d: bad tok[api key]n [api key]"},
      {"\"", "API error 401 Unauthorized: bad token [api key]"},
      {"p\\", "API error 401 Unauthorized: bad token [api key]"},
  };
  for (const auto& [secret, expected] : cases) {
    SCOPED_TRACE(secret);
    testing::LogCapture log;
    auto answer = invoke("call_agent_api", {{"endpoint", server.url("/short")}, {"apiKey", secret},
                                            {"model", "m"}, {"messages", json::array()}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), expected);
    const std::vector<std::string> lines = agent_lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "AGENT API ERROR: " + expected);
  }
}

// A service that echoes the key in its answer: the page gets, and so types and stores, the mark.
TEST_F(AgentTest, AnAnswerThatEchoesTheKeyCarriesTheMark) {
  // No status is set, so httplib answers 200 and the command takes its success path. The spaces
  // around the sentence must be trimmed as well.
  server.server.Post("/parrot/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
    const std::string presented = req.get_header_value("Authorization").substr(std::string("Bearer ").size());
    res.set_content(json{{"choices", {{{"message", {{"content", " Your key is " + presented + ". "}}}}}}}.dump(),
                    "application/json");
  });
  testing::LogCapture log;
  const std::string debug_log_before = read_file(detail::kDebugLogPath);
  auto answer = invoke("call_agent_api", {{"endpoint", server.url("/parrot")}, {"apiKey", key}, {"model", "m"},
                                          {"messages", json::array()}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Your key is [api key].");
  // What the page does with the answer.
  ASSERT_TRUE(invoke("save_agent_response", {{"text", *answer}}));

  EXPECT_EQ(agent_lines(log).back(), "AGENT API SUCCESS: content=Your key is [api key].");
  for (const auto& line : log.records()) EXPECT_EQ(line.find(key), std::string::npos) << line;
  EXPECT_EQ(read_file(detail::kDebugLogPath).substr(debug_log_before.size()).find(key), std::string::npos);
  // Reads the history file as raw text, so the check covers what is on disk and not just the entry
  // in memory. As before, the mark must be found first, or an empty file would pass.
  const std::string stored = read_file(history_path());
  EXPECT_NE(stored.find("Your key is [api key]."), std::string::npos) << stored;
  EXPECT_EQ(stored.find(key), std::string::npos) << stored;
}

TEST_F(AgentTest, ArgumentsAreRefusedBeforeAnythingIsSent) {
  // The key is left out altogether, not sent empty.
  auto missing = invoke("call_agent_api", {{"endpoint", endpoint}, {"model", "m"}, {"messages", json::array()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `apiKey` for command `call_agent_api`: command call_agent_api missing required key apiKey");
  // The target would have been filled by the handler, so its being empty shows that no request
  // came in.
  EXPECT_TRUE(seen.target.empty());
}

TEST_F(AgentTest, AgentModeIsSetAndLoggedEitherWay) {
  testing::LogCapture log;
  // Off first, then on: whatever the flag was at the start, at least one of the two calls has to
  // change it for both checks to pass.
  ASSERT_TRUE(invoke("set_agent_mode", {{"enabled", false}}));
  EXPECT_FALSE(app->state->lock()->agent_mode);
  ASSERT_TRUE(invoke("set_agent_mode", {{"enabled", true}}));
  EXPECT_TRUE(app->state->lock()->agent_mode);
  EXPECT_EQ(log.records(), (std::vector<std::string>{"info: set_agent_mode: agent_mode=false",
                                                   "info: set_agent_mode: agent_mode=true"}));
}

TEST_F(AgentTest, ThinkingShowsAndHidesTheOverlayAndTellsThePages) {
  testing::LogCapture log;
  // An empty label is still a label and shows the overlay; null is what hides it.
  ASSERT_TRUE(invoke("emit_agent_thinking", {{"label", ""}}));
  ASSERT_TRUE(invoke("emit_agent_thinking", {{"label", "Say \"hi\"\n\\"}}));
  ASSERT_TRUE(invoke("emit_agent_thinking", {{"label", nullptr}}));
  shell.set_windows({"main"});  // no overlay: nothing to show, the event all the same
  ASSERT_TRUE(invoke("emit_agent_thinking", {{"label", "Writer"}}));

  // Four calls but three requests: the last one came when no overlay window existed. The event
  // went out all four times.
  EXPECT_EQ(shell.window_requests(), (std::vector<std::string>{"show overlay", "show overlay", "hide overlay"}));
  EXPECT_EQ(shell.payloads("agent-thinking"),
            (std::vector<json>{{{"label", ""}}, {{"label", "Say \"hi\"\n\\"}}, {{"label", nullptr}}, {{"label", "Writer"}}}));
  // The label is logged in quoted form, with quote, line break and backslash escaped, so a label
  // of several lines still makes one record. "Writer" has no line about the overlay after it.
  EXPECT_EQ(log.records(), (std::vector<std::string>{
                             R"(info: emit_agent_thinking: label=Some(""))",
                             "info: emit_agent_thinking: overlay shown",
                             R"(info: emit_agent_thinking: label=Some("Say \"hi\"\n\\"))",
                             "info: emit_agent_thinking: overlay shown",
                             "info: emit_agent_thinking: label=None",
                             "info: emit_agent_thinking: overlay hidden",
                             R"(info: emit_agent_thinking: label=Some("Writer"))",
                         }));
}

TEST_F(AgentTest, SavedAnswersGoFirstAndTheHistoryKeepsItsNewestHundred) {
  {
    // The inner block gives the lock back before save_agent_response changes the same history.
    auto locked = app->state->lock();
    // Filled newest first, as the program keeps it: entry 0 has timestamp 1000 and entry 99 has
    // 901. With 100 entries the list is exactly full, so one more must push one out.
    for (int i = 0; i < 100; ++i) locked->history.push_back({"entry " + std::to_string(i), 1000u - i, 2, 5, false});
  }
  testing::LogCapture log;
  ASSERT_TRUE(invoke("save_agent_response", {{"text", "Dear team,\n  see \"notes\""}}));

  // Copies the list while the lock is held; the lock ends with this statement, and the checks
  // below work on the copy.
  const auto history = app->state->lock()->history;
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history[0].text, "Dear team,\n  see \"notes\"");
  // Dear / team, / see / "notes": the line break with the two spaces after it separates two words
  // and adds none.
  EXPECT_EQ(history[0].word_count, 4u);
  EXPECT_EQ(history[0].processing_ms, std::nullopt);
  EXPECT_TRUE(history[0].is_agent_response);
  // The value comes from the clock, so just a lower bound can be checked; it lies far above the
  // timestamps of the entries filled in above.
  EXPECT_GT(history[0].timestamp, 1700000000u);
  EXPECT_EQ(history[1].text, "entry 0");
  EXPECT_EQ(history[99].text, "entry 98");  // the oldest went
  // Loading the history again must give the same list, so the shortened list was saved too, with
  // its new entry.
  EXPECT_EQ(load_history(), history);
  EXPECT_EQ(log.records(), std::vector<std::string>{R"(info: save_agent_response: stored "Dear team,\n  see \"notes\"")"});
}

}  // namespace
}  // namespace voxalune::app
