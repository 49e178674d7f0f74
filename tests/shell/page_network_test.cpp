// The main page as a web origin, in the real program: it learns the account service's address
// from the program before its own scripts run, it is a secure context, and its fetch reaches the
// local account service (the real program on a loopback port) with the bearer token, CORS
// deciding what it may read.
#include <gtest/gtest.h>

#include "shell/program_fixture.h"
#include "account_server/api.h"

namespace voxalune::shell::testing {
namespace {

// Sends scripts into the main page of the assembled program and checks what its fetch can reach
// and read on an account service. The fixture owns the service process, so it is constructed
// before SetUp and its base URL can be written into the application handle before the windows take
// it. Scripts go through run_js, which iterates the main context until the reply arrives, and the
// returned JSON is compared natively with values taken from the same service object.
class PageNetworkTest : public ProgramTest {
 protected:
  void configured(app::App& app) override { app.api_base_url = service.base_url(); }

  // TearDown resets the program before this member is destroyed, so the service outlives the pages
  // that call it.
  voxalune::testing::AccountServiceProcess service;
};

TEST_F(PageNetworkTest, ThePageHasTheServiceAddressFrozenBeforeItsScripts) {
  // An assignment to a frozen or read-only property may throw or be ignored, depending on strict
  // mode, so both attempts are wrapped and the verdict comes from reading the values back.
  auto config = run_js(shell(), "main", R"(
      const config = window.__VOXALUNE_CONFIG__;
      let replaced = true;
      try { window.__VOXALUNE_CONFIG__ = {apiBase: 'https://elsewhere.example'}; } catch (e) { replaced = false; }
      try { config.apiBase = 'https://elsewhere.example'; } catch (e) {}
      return {apiBase: window.__VOXALUNE_CONFIG__.apiBase, frozen: Object.isFrozen(config),
              same: window.__VOXALUNE_CONFIG__ === config};)");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ((*config)["apiBase"], service.base_url());
  EXPECT_EQ((*config)["frozen"], true);
  EXPECT_EQ((*config)["same"], true);
}

TEST_F(PageNetworkTest, ThePageIsASecureContextWithRandomUuids) {
  // Browsers offer randomUUID in secure contexts alone; the typeof guard turns its absence into
  // null instead of a thrown error.
  auto context = run_js(shell(), "main", R"(
      return {origin: location.origin, secure: window.isSecureContext,
              uuid: typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : null};)");
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ((*context)["origin"], "voxalune-app://localhost");
  EXPECT_EQ((*context)["secure"], true);
  ASSERT_TRUE((*context)["uuid"].is_string()) << *context;
  std::string uuid = (*context)["uuid"];
  ASSERT_EQ(uuid.size(), 36u) << uuid;
  // The groups are 8-4-4-4-12 characters, so index 8 + 1 + 4 + 1 = 14 is the third group's first
  // digit, which holds the version. The size check above keeps the index in range.
  EXPECT_EQ(uuid[14], '4') << uuid;  // version 4
}

TEST_F(PageNetworkTest, FetchReachesTheServiceWithTheBearerToken) {
  auto ada = service.register_account("Ada", "ada@example.test");
  // As the page's client sends its calls: JSON headers, the token, a JSON body.
  std::string body = "const base = window.__VOXALUNE_CONFIG__.apiBase; const token = " + nlohmann::json(ada.token).dump() +
                     R"(;
      const headers = {'Content-Type': 'application/json', 'Accept': 'application/json',
                       'Authorization': 'Bearer ' + token};
      const me = await fetch(base + '/me', {headers});
      const started = await fetch(base + '/sessions/start', {method: 'POST', headers,
          body: JSON.stringify({session_uuid: crypto.randomUUID(), platform: 'linux', app_version: '0.1.0'})});
      const anonymous = await fetch(base + '/me', {headers: {'Accept': 'application/json'}});
      return {me: me.status, meBody: await me.json(), started: started.status,
              anonymous: anonymous.status, anonymousBody: await anonymous.json()};)";
  // The Authorization header and the JSON content type make these cross-origin calls preflighted,
  // so a 200 also needs the service to accept those headers from the page's origin.
  auto result = run_js(shell(), "main", body);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["me"], 200) << *result;
  EXPECT_EQ((*result)["meBody"]["data"]["name"], "Ada");
  EXPECT_EQ((*result)["started"], 201) << *result;
  // A 401 is readable too, as an envelope.
  EXPECT_EQ((*result)["anonymous"], 401);
  EXPECT_EQ((*result)["anonymousBody"]["message"], "Unauthenticated.");
  // Asked again from outside the page: the POST left one session on the newly registered account.
  EXPECT_EQ(voxalune::testing::Api(service).get("/account/summary", ada.token).data()["recent_sessions"].size(), 1u);
}

// The Profile tab's upload: a multipart form from the page, then the picture shown from its URL.
TEST_F(PageNetworkTest, AnAvatarUploadedFromThePageIsShownFromItsAddress) {
  auto ada = service.register_account("Ada", "ada@example.test");
  // dump() writes the token as a quoted and escaped JavaScript literal.
  std::string body = "const base = window.__VOXALUNE_CONFIG__.apiBase; const token = " + nlohmann::json(ada.token).dump() +
                     R"(;
      const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='),
                                  (c) => c.charCodeAt(0));
      const form = new FormData();
      form.append('avatar', new Blob([png], {type: 'image/png'}), 'me.png');
      const res = await fetch(base + '/profile/avatar', {method: 'POST', body: form,
          headers: {'Authorization': 'Bearer ' + token, 'Accept': 'application/json'}});
      const reply = await res.json();
      const img = new Image();
      const shown = await new Promise((resolve) => {
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve(-1);
        img.src = reply.data.avatar;
      });
      return {status: res.status, avatar: reply.data.avatar, shown};)";
  // The form is sent without a Content-Type, because fetch has to write that header itself with
  // the multipart boundary.
  auto result = run_js(shell(), "main", body);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["status"], 200) << *result;
  EXPECT_TRUE((*result)["avatar"].get<std::string>().starts_with(service.base_url() + "/avatars/")) << *result;
  // The script answers -1 when the image fails to load, so 1 means it was decoded, one pixel wide.
  EXPECT_EQ((*result)["shown"], 1) << *result;
}

TEST_F(PageNetworkTest, AServiceThatDoesNotAllowTheOriginCannotBeRead) {
  voxalune::testing::AccountServiceProcess other({"--allow-origin", "https://another.example"});
  // This plain GET needs no preflight; the origin check falls on the response, and the script
  // turns either outcome into a string.
  std::string body = "try { await fetch(" + nlohmann::json(other.base_url() + "/app/version?v=0.1.0").dump() +
                     "); return 'read'; } catch (e) { return 'refused: ' + e.name; }";
  auto result = run_js(shell(), "main", body);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "refused: TypeError");
}

}  // namespace
}  // namespace voxalune::shell::testing
