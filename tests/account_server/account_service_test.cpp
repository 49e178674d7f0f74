// The account service as a whole: CORS for the page's origin, error envelopes for bad requests,
// the update check and the model catalogue, isolation between accounts, and data kept across a
// restart.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "account_server/api.h"
#include "account_server/images.h"
#include "account_server/server.h"
#include "support/temp_dir.h"

namespace voxalune::testing {
namespace {

using nlohmann::json;

// The origin the service allows when started without `--allow-origin`: the first test below relies
// on that default, and AllowedOriginsAreAnOption expects it to be gone once other origins are
// given.
constexpr const char* kPageOrigin = "voxalune-app://localhost";

TEST(AccountService, AnswersCorsForThePagesOriginOnly) {
  AccountServiceProcess service;
  Api api(service);
  TestAccount ada = service.register_account("Ada", "ada@example.test");

  // The preflight carries no token, as browsers send it without one. It must therefore be answered
  // ahead of the sign-in check: a plain GET of `/usage/stats` without a token gets 401, this gets
  // 204.
  Reply preflight = api.call("OPTIONS", "/usage/stats?period=week", {}, {},
                             {{"Origin", kPageOrigin},
                              {"Access-Control-Request-Method", "GET"},
                              {"Access-Control-Request-Headers", "authorization, content-type"}});
  EXPECT_EQ(preflight.status, 204);
  // Gives "(none)" for a header that was not sent, so that a missing header can be told from an
  // empty one in the comparisons below.
  auto header = [](const Reply& reply, const char* name) {
    auto it = reply.headers.find(name);
    return it == reply.headers.end() ? std::string("(none)") : it->second;
  };
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), kPageOrigin);
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "Content-Type, Accept, Authorization");
  // Each method is looked for on its own, so the order and separators of the list are free, unlike
  // the allowed headers above, which are compared as one text.
  for (const char* method : {"GET", "POST", "PUT", "DELETE"})
    EXPECT_NE(header(preflight, "Access-Control-Allow-Methods").find(method), std::string::npos) << method;

  // The real call, and an error reply, carry the origin too (else the page cannot read them).
  Reply call = api.call("GET", "/me", {}, ada.token, {{"Origin", kPageOrigin}});
  EXPECT_TRUE(call.success());
  EXPECT_EQ(header(call, "Access-Control-Allow-Origin"), kPageOrigin);
  Reply refused = api.call("GET", "/me", {}, {}, {{"Origin", kPageOrigin}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), kPageOrigin);

  // Another origin learns nothing it may read.
  Reply foreign = api.call("OPTIONS", "/me", {}, {}, {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(header(foreign, "Access-Control-Allow-Origin"), "(none)");
  EXPECT_EQ(header(foreign, "Access-Control-Allow-Headers"), "(none)");
  // The token is valid here, so the foreign origin is the only thing that can hold the header
  // back; without it a browser keeps the reply from the calling page.
  EXPECT_EQ(header(api.call("GET", "/me", {}, ada.token, {{"Origin", "https://evil.example"}}), "Access-Control-Allow-Origin"),
            "(none)");
}

TEST(AccountService, AllowedOriginsAreAnOption) {
  // The option may be repeated, each use adding one origin. The list replaces the default instead
  // of extending it, which the last check of this test pins down.
  AccountServiceProcess service({"--allow-origin", "https://app.example", "--allow-origin", "http://localhost:5173"});
  Api api(service);
  for (const char* origin : {"https://app.example", "http://localhost:5173"}) {
    Reply reply = api.call("OPTIONS", "/me", {}, {}, {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(reply.headers.count("Access-Control-Allow-Origin"), 1u) << origin;
  }
  Reply page = api.call("OPTIONS", "/me", {}, {}, {{"Origin", kPageOrigin}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(page.headers.count("Access-Control-Allow-Origin"), 0u);
}

TEST(AccountService, BadRequestsGetErrorEnvelopes) {
  // A limit of 4096 bytes lets the registration and the small bodies through, while the
  // 5000-character ones below exceed it without the test having to send much.
  AccountServiceProcess service({"--max-body-bytes", "4096"});
  Api api(service);
  TestAccount ada = service.register_account("Ada", "ada@example.test");
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    bool signed_in;
    int status;
    std::string message;
  };
  // Rows that need an account are signed in, so that the 401 does not hide the answer under test.
  // The 5000 spaces are not valid JSON either: getting 413 and not 400 shows that the size is
  // judged before the parsing. `GET /usage` is 404 although POST exists there, so a wrong method
  // is answered like an unknown path.
  const Case cases[] = {
      {"POST", "/auth/login", "{\"email\": ", false, 400, "The request body is not valid JSON."},
      {"POST", "/auth/register", "[1, 2]", false, 400, "The request body must be a JSON object."},
      {"PUT", "/config", "\"text\"", true, 400, "The request body must be a JSON object."},
      {"POST", "/usage", std::string(5000, ' '), true, 413, "The request body is too large."},
      {"POST", "/support/tickets", "{\"title\": \"" + std::string(5000, 't') + "\"}", true, 413,
       "The request body is too large."},
      {"GET", "/no/such/call", "", true, 404, "Not found."},
      {"GET", "/usage", "", true, 404, "Not found."},
      {"GET", "/support/tickets/abc", "", true, 404, "Not found."},
      {"GET", "/usage/stats", "", false, 401, "Unauthenticated."},
      {"GET", "/account/summary", "", false, 401, "Unauthenticated."},
  };
  for (const Case& c : cases) {
    Reply reply = api.call(c.method, c.path, c.body, c.signed_in ? ada.token : std::string());
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    // Checked for every row, 404 and 413 included: the reply has to be a JSON object, not a plain
    // text or HTML error page.
    EXPECT_TRUE(reply.body.is_object()) << c.method << " " << c.path << ": " << reply.body;
    EXPECT_FALSE(reply.success()) << c.method << " " << c.path;
    EXPECT_EQ(reply.message(), c.message) << c.method << " " << c.path;
  }
  // The service is still there after all of it.
  EXPECT_TRUE(api.get("/me", ada.token).success());
}

TEST(AccountService, UpdateCheckFollowsTheStoredRelease) {
  AccountServiceProcess service;
  Api api(service);
  // With no release stored yet, a version gets "none", but leaving out `v` is still a validation
  // error (422).
  Reply current = api.get("/app/version?v=0.1.0");
  ASSERT_TRUE(current.success()) << current;
  EXPECT_EQ(current.data()["update_type"], "none");
  EXPECT_EQ(api.get("/app/version").status, 422);

  // The release is stored while the service runs, and the calls below must see it without a
  // restart. Each `--note` becomes one entry of `release_notes`, in the order given.
  ASSERT_EQ(service.admin("set-release", {"--latest-version", "0.3.0", "--minimum-version", "0.2.0", "--note",
                                          "Faster start", "--note", "New tiers", "--download-url",
                                          "https://example.test/download"}),
            0);
  struct Case {
    std::string version;
    std::string type;
  };
  // Below the minimum 0.2.0 the update is forced, from there up to but excluding 0.3.0 it is
  // optional, and from 0.3.0 on there is none. The parts compare as numbers: as text, 0.10.0 would
  // sort before 0.2.0 and come out as "force".
  const Case cases[] = {{"0.1.0", "force"}, {"0.1.9", "force"}, {"0.2.0", "optional"},
                        {"0.2.10", "optional"}, {"0.3.0", "none"}, {"0.10.0", "none"}};
  for (const Case& c : cases) {
    Reply reply = api.get("/app/version?v=" + c.version);
    ASSERT_TRUE(reply.success()) << c.version;
    EXPECT_EQ(reply.data()["update_type"], c.type) << c.version;
    EXPECT_EQ(reply.data()["latest_version"], "0.3.0");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // Two plain strings in braces make a JSON array, not an object.
    EXPECT_EQ(reply.data()["release_notes"], (json{"Faster start", "New tiers"}));
    EXPECT_EQ(reply.data()["download_url"], "https://example.test/download");
  }
  // A release given by its minimum version alone is refused with a non-zero result.
  EXPECT_NE(service.admin("set-release", {"--minimum-version", "0.2.0"}), 0);
}

TEST(AccountService, ModelCatalogueListsEveryModelUnderTheHub) {
  // The hub address becomes the prefix of the URLs in the catalogue. The test only compares them
  // as text and downloads nothing.
  AccountServiceProcess service({"--model-hub-url", "http://127.0.0.1:9"});
  Reply catalogue = Api(service).get("/app/models");
  ASSERT_TRUE(catalogue.success()) << catalogue;
  const json& whisper = catalogue.data()["whisper"];
  const json& llm = catalogue.data()["llm"];
  const std::pair<std::string, std::string> speech[] = {
      {"TinyEn", "ggml-tiny.en.bin"},      {"BaseEn", "ggml-base.en.bin"},
      {"SmallEn", "ggml-small.en.bin"},    {"MediumEn", "ggml-medium.en.bin"},
      {"LargeV3Turbo", "ggml-large-v3-turbo.bin"}, {"LargeV3", "ggml-large-v3.bin"}};
  // Six entries, and six names matched one by one below, leave no room for a model this list does
  // not know. A new speech model needs a change in both places.
  ASSERT_EQ(whisper.size(), 6u);
  for (const auto& [name, file] : speech)
    EXPECT_EQ(whisper[name], "http://127.0.0.1:9/kelvaroth/whisper.cpp/resolve/main/" + file) << name;
  // A language model has two URLs, model and tokenizer, which can lie in different repositories; a
  // speech model is a single string. Two names are checked by URL and three by presence, which
  // accounts for all five.
  ASSERT_EQ(llm.size(), 5u);
  EXPECT_EQ(llm["SmolLM2TinyQ8"]["model"],
            "http://127.0.0.1:9/dunmarrow/SmolLM2-135M-Instruct-GGUF/resolve/main/SmolLM2-135M-Instruct-Q8_0.gguf");
  EXPECT_EQ(llm["SmolLM2TinyQ8"]["tokenizer"],
            "http://127.0.0.1:9/HuggingFaceTB/SmolLM2-135M-Instruct/resolve/main/tokenizer.json");
  EXPECT_EQ(llm["Qwen25_05BQ4"]["model"],
            "http://127.0.0.1:9/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/qwen2.5-0.5b-instruct-q4_k_m.gguf");
  for (const char* name : {"SmolLM2TinyQ4", "SmolLM2SmallQ4", "SmolLM2SmallQ8"})
    EXPECT_TRUE(llm.contains(name)) << name;
}

// What A keeps on the service, through every kind of call that has an id or per-account data.
struct Owned {
  // Ids stay as JSON and are put into paths with `dump()`. That works for numbers, 7 giving "7"; a
  // string id would bring its quotes into the path.
  json profile_id;
  json ticket_id;
  std::string session;
};

// Returns the ids the callers need to address the data again. The values matter too: 42 words,
// "Secret style", "A's prompt" and "Ctrl+Alt+A" are compared in the tests below, and the session
// is left open on purpose of those checks. Failures are EXPECTs because gtest's ASSERT macros need
// a function returning void.
Owned fill_account(const Api& api, const TestAccount& who) {
  Owned owned;
  // The client picks the session id, so a second account can send the very same one; the isolation
  // test does just that.
  owned.session = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
  EXPECT_TRUE(api.post("/sessions/start", {{"session_uuid", owned.session}, {"platform", "linux"}, {"app_version", "0.1.0"}},
                       who.token)
                  .success());
  EXPECT_TRUE(api.post("/usage",
                       {{"session_uuid", owned.session}, {"word_count", 42}, {"character_count", 200},
                        {"processing_ms", 900}, {"whisper_model", "base"}, {"injection_mode", "type"},
                        {"language", "auto"}, {"enhancement_used", false}},
                       who.token)
                  .success());
  owned.profile_id = api.post("/agent/profiles", {{"name", "Email"}, {"instruction", "Secret style"}}, who.token).data()["id"];
  owned.ticket_id = api.post("/support/tickets", {{"title", "Private question"}, {"message", "Mine"}}, who.token).data()["id"];
  EXPECT_TRUE(api.put("/config",
                      {{"whisper_model", "SmallEn"}, {"llm_enabled", false}, {"llm_model", "SmolLM2TinyQ8"},
                       {"llm_behavior", "smart"}, {"injection_mode", "Type"}, {"language", "auto"},
                       {"tone", "neutral"}, {"sound_enabled", true}, {"hotkey", "Ctrl+Shift+Space"},
                       {"ai_prompt", "A's prompt"}},
                      who.token)
                  .success());
  EXPECT_TRUE(api.put("/agent/settings", {{"hotkey", "Ctrl+Alt+A"}}, who.token).success());
  return owned;
}

// The order carries the proof: A's data is stored first, B then reads, tries A's ids and writes
// data of its own, and only at the end is A's data read back. A 404 for B would mean little if the
// change had been made all the same.
TEST(AccountService, OneAccountNeverReadsOrChangesAnothersData) {
  AccountServiceProcess service;
  Api api(service);
  TestAccount a = service.register_account("Ann", "ann@example.test");
  TestAccount b = service.register_account("Ben", "ben@example.test");
  Owned owned = fill_account(api, a);
  std::string profile = "/agent/profiles/" + owned.profile_id.dump();
  std::string ticket = "/support/tickets/" + owned.ticket_id.dump();

  // B sees none of it.
  EXPECT_EQ(api.get("/agent/profiles", b.token).data()["profiles"], json::array());
  EXPECT_EQ(api.get("/support/tickets", b.token).data()["tickets"], json::array());
  EXPECT_EQ(api.get("/account/summary", b.token).data()["recent_sessions"], json::array());
  // A has 42 words on record by now, so a sum that forgot to filter by account would show 42 here.
  EXPECT_EQ(api.get("/account/summary", b.token).data()["usage_this_month"]["words"], 0);
  EXPECT_EQ(api.get("/usage/stats?period=year", b.token).data()["totals"]["words"], 0);
  // An account that never saved a config gets null as the whole data, whereas the agent settings
  // come as an object whose hotkey is null.
  EXPECT_TRUE(api.get("/config", b.token).data().is_null());
  EXPECT_TRUE(api.get("/agent/settings", b.token).data()["hotkey"].is_null());
  EXPECT_EQ(api.get("/me", b.token).data()["email"], "ben@example.test");

  // B cannot reach A's things by their ids: the same answer as for an id that does not exist.
  EXPECT_EQ(api.get(ticket, b.token).status, 404);
  EXPECT_EQ(api.post(ticket + "/reply", {{"message", "From B"}}, b.token).status, 404);
  EXPECT_EQ(api.post(ticket + "/close", json::object(), b.token).status, 404);
  EXPECT_EQ(api.put(profile, {{"instruction", "Hijacked"}}, b.token).status, 404);
  EXPECT_EQ(api.del(profile, b.token).status, 404);
  // This has to come before B starts a session with the same id: after that, the same call
  // succeeds, as it does a few lines down.
  EXPECT_EQ(api.post("/sessions/end", {{"session_uuid", owned.session}}, b.token).status, 404);
  // B's session with the same id is B's own and leaves A's open.
  EXPECT_TRUE(api.post("/sessions/start", {{"session_uuid", owned.session}, {"platform", "windows"}, {"app_version", "9"}},
                       b.token)
                  .success());
  EXPECT_TRUE(api.post("/sessions/end", {{"session_uuid", owned.session}}, b.token).success());
  // B's own writes land on B, the avatar among them.
  std::string a_avatar = api.store_avatar(a.token, images::gif(2, 2, 2, 2) + std::string(30, 'a'), "image/gif");
  // Both files start with the same GIF and differ only in the 30 bytes behind it, so the body
  // served later tells whose picture it is.
  std::string b_avatar = api.store_avatar(b.token, images::gif(2, 2, 2, 2) + std::string(30, 'b'), "image/gif");
  EXPECT_NE(a_avatar, b_avatar);
  EXPECT_EQ(api.get("/me", a.token).data()["avatar"], a_avatar);
  // The avatar comes as a full URL, while the client wants a path, so the base URL is cut off the
  // front. No token is sent with this request.
  EXPECT_EQ(service.client().Get(a_avatar.substr(service.base_url().size()))->body, images::gif(2, 2, 2, 2) + std::string(30, 'a'));
  // Null is an accepted hotkey. Stored under the wrong account, it would wipe A's "Ctrl+Alt+A",
  // which is checked below.
  EXPECT_TRUE(api.put("/agent/settings", {{"hotkey", nullptr}}, b.token).success());
  EXPECT_TRUE(api.put("/profile", {{"name", "Ben B."}}, b.token).success());

  // A's data is as A left it.
  Reply thread = api.get(ticket, a.token);
  ASSERT_TRUE(thread.success());
  EXPECT_EQ(thread.data()["status"], "open");
  EXPECT_EQ(thread.data()["messages"].size(), 1u);
  EXPECT_EQ(api.get("/agent/profiles", a.token).data()["profiles"][0]["instruction"], "Secret style");
  json sessions = api.get("/account/summary", a.token).data()["recent_sessions"];
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["platform"], "linux");
  // An open session has no `ended_at` at all, so its absence shows that B's end of the same
  // session id did not close A's.
  EXPECT_FALSE(sessions[0].contains("ended_at"));
  EXPECT_EQ(api.get("/config", a.token).data()["ai_prompt"], "A's prompt");
  EXPECT_EQ(api.get("/agent/settings", a.token).data()["hotkey"], "Ctrl+Alt+A");
  EXPECT_EQ(api.get("/me", a.token).data()["name"], "Ann");
  EXPECT_EQ(api.get("/usage/stats", a.token).data()["totals"]["words"], 42);
}

TEST(AccountService, ARestartKeepsAccountsTokensAndData) {
  TempDir data("voxalune-account-restart");
  // Declared outside the block because they must outlive the first service: the second one is
  // questioned with the first one's token and ids.
  Owned owned;
  TestAccount a;
  std::string avatar_path;
  {
    AccountServiceProcess service(data.path(), {});
    Api api(service);
    a = service.register_account("Ann", "ann@example.test", "ann password");
    owned = fill_account(api, a);
    // Adds a second message to the ticket, after the one it was opened with; hence two messages
    // after the restart, with the admin's at index 1.
    ASSERT_EQ(service.admin("admin-reply", {owned.ticket_id.dump(), "We are on it."}), 0);
    // Only the path is kept, since the next start may listen on another port and the old base URL
    // would then lead nowhere.
    avatar_path = api.store_avatar(a.token, images::gif(2, 2, 2, 2) + std::string(30, '\7'), "image/gif").substr(service.base_url().size());
    EXPECT_EQ(service.stop(), 0);  // SIGTERM ends it cleanly
  }
  AccountServiceProcess service(data.path(), {});
  Api api(service);
  // The same token still signs in, and so does the password.
  Reply me = api.get("/me", a.token);
  ASSERT_TRUE(me.success()) << me;
  EXPECT_EQ(me.data()["name"], "Ann");
  EXPECT_TRUE(api.post("/auth/login", {{"email", "ann@example.test"}, {"password", "ann password"}}).success());
  // Everything but the email is valid, so the refusal can only come from the account that was read
  // back from disk.
  EXPECT_EQ(api.post("/auth/register",
                     {{"name", "Again"}, {"email", "ann@example.test"}, {"password", "12345678"},
                      {"password_confirmation", "12345678"}})
                .message(),
            "The email has already been taken.");

  Reply thread = api.get("/support/tickets/" + owned.ticket_id.dump(), a.token);
  ASSERT_EQ(thread.data()["messages"].size(), 2u);
  EXPECT_EQ(thread.data()["messages"][1]["sender_type"], "admin");
  EXPECT_EQ(api.get("/agent/profiles", a.token).data()["profiles"].size(), 1u);
  EXPECT_EQ(api.get("/usage/stats", a.token).data()["totals"]["words"], 42);
  EXPECT_EQ(api.get("/config", a.token).data()["ai_prompt"], "A's prompt");
  EXPECT_EQ(api.get("/account/summary", a.token).data()["recent_sessions"].size(), 1u);
  // The avatar file too; the service's new port is in the URL it gives now.
  auto picture = service.client().Get(avatar_path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, images::gif(2, 2, 2, 2) + std::string(30, '\7'));
  EXPECT_EQ(me.data()["avatar"], service.base_url() + avatar_path);
}

// A stop that comes before the service has begun to listen (a SIGTERM just after it printed its
// port) still ends it: it used to be lost, and the service served on.
TEST(AccountServerStop, AStopBeforeTheListeningHasBegunStillEndsIt) {
  TempDir data("voxalune-account");
  account::ServerOptions options;
  // Port 0 lets the system choose a free one, so tests running side by side do not collide.
  options.port = 0;
  options.data_dir = data.path();
  auto server = account::AccountServer::create(options);
  ASSERT_TRUE(server) << server.error();
  // Binding without listening produces exactly the state in question: the port is taken, but the
  // loop that a stop would normally end has not begun.
  ASSERT_TRUE((*server)->bind());
  (*server)->stop();
  // `listen()` blocks, so it needs a thread of its own. Without `std::launch::async` the call
  // might be deferred until `wait()`, and the timed wait below would measure nothing.
  auto listening = std::async(std::launch::async, [&] { (*server)->listen(); });
  // The result is taken before the second stop, since after that one the listening is meant to end
  // in either case. Without the second stop, a failure would leave `listening.wait()` hanging.
  const bool ended = listening.wait_for(hang_limit(std::chrono::seconds(10))) == std::future_status::ready;
  if (!ended) (*server)->stop();  // now that it listens, so that the test can end
  listening.wait();
  EXPECT_TRUE(ended) << "the service went on listening after its stop";
}

// A test that dies without its destructors (an abort, a sanitizer report) must not leave its
// service running with the test's output: ctest reads that pipe until everyone holding it ends.
TEST(AccountService, DiesWithATestThatEndsWithoutCleaningUp) {
  // Close-on-exec keeps the pipe's own descriptors out of any program started later. The copy that
  // the child makes on its standard error lacks the flag, so the service inherits the output that
  // way alone.
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    ::dup2(output[1], STDERR_FILENO);
    AccountServiceProcess service;
    // The port goes to the parent through the pipe; the newline ends the number for the `atoi`
    // there.
    const std::string port = std::to_string(service.port()) + "\n";
    (void)!::write(STDERR_FILENO, port.data(), port.size());
    // Ends the child by SIGABRT without running destructors, so the service object gets no chance
    // to stop its process.
    std::abort();
  }
  ::close(output[1]);
  std::string said;
  char piece[256];
  const auto deadline = std::chrono::steady_clock::now() + hang_limit(std::chrono::seconds(30));
  // Turns true at end of file, which `read` reports as 0 once no write end is open any more. The
  // parent's own copy counts too, which is why it was closed above.
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{output[0], POLLIN, 0};
    // The short timeout brings the loop back to its deadline even when nothing arrives; a plain
    // blocking read would hang for as long as a surviving service held the pipe.
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(output[0], piece, sizeof piece);
    if (got > 0) said.append(piece, size_t(got));
    closed = got == 0;
  }
  ::close(output[0]);
  int status = 0;
  // Reaps the child and confirms that it died of the abort, not by a normal exit in which cleanup
  // could have run.
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  // Without a port, the closed pipe would prove nothing, as no service would have been there to
  // hold it.
  const int port = std::atoi(said.c_str());
  ASSERT_GT(port, 0) << "the test process started no service: " << said;
  // The output ends only when every holder has gone, the service included. (Its port is not
  // asked: beside other tests, another service may have been given the same port by then.)
  EXPECT_TRUE(closed) << "the service still holds the dead test's output";
}

}  // namespace
}  // namespace voxalune::testing
