// Deep-link sign-in end to end: the real program (its shell, pages and setup hook, assembled in
// this process as run() assembles it) is running with its main window hidden; a second start
// of the voxalune program with a link hands the link over, and the running instance exchanges
// the token at a loopback account service, tells the page and brings its window back.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <mutex>

#include "loopback.h"
#include "shell/program_fixture.h"

extern char** environ;

namespace voxalune::shell::testing {
namespace {

class DeepLinkProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    account.server.Get("/auth/deep-link/consume", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        tokens.push_back(req.get_param_value("token"));
      }
      res.set_content(R"({"success":true,"data":{"token":"account-token","userId":1234,"name":"Ada L.",)"
                      R"("email":"ada@example.test"}})",
                      "application/json");
    });
    account.start();
    ProgramTest::SetUp();
    app()->api_base_url = "http://127.0.0.1:" + std::to_string(account.port());
  }

  // A second start of the program with these arguments; its exit status.
  int start_again(const std::string& url) {
    const std::string program = std::string(VOXALUNE_BINARY_DIR) + "/src/main/voxalune";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = -1;
    bool ended = false;
    if (!pump_until([&] { return ended || (ended = waitpid(pid, &status, WNOHANG) == pid); })) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  voxalune::testing::LoopbackServer account;
  std::mutex mutex;
  std::vector<std::string> tokens;
};

TEST_F(DeepLinkProgramTest, ASecondStartsLinkSignsInTheRunningInstance) {
  // The main page listens to the sign-in event as its bridge does.
  auto listening = run_js(shell(), "main", R"(
      const ipc = window.__VOXALUNE_IPC__;
      window.__logins = [];
      const handler = ipc.transformCallback((event) => window.__logins.push(JSON.stringify(event.payload)));
      await ipc.invoke('plugin:event|listen', {event: 'deep-link-login', target: {kind: 'Any'}, handler});
      return true;)");
  ASSERT_TRUE(listening) << listening.error();
  // The overlay page listens for it too, and for the status, which every window hears.
  auto overlay_listening = run_js(shell(), "overlay", R"(
      const ipc = window.__VOXALUNE_IPC__;
      window.__heard = [];
      for (const event of ['deep-link-login', 'status-changed']) {
        const handler = ipc.transformCallback((e) => window.__heard.push(e.event));
        await ipc.invoke('plugin:event|listen', {event, target: {kind: 'Any'}, handler});
      }
      return true;)");
  ASSERT_TRUE(overlay_listening) << overlay_listening.error();

  // Closed by its button: hidden, not gone.
  ASSERT_TRUE(shell().hide_window("main"));
  ASSERT_TRUE(pump_until([&] { return !shell().window("main")->visible(); }));

  // The fragment belongs to the token as it stands in the link; it must reach the service whole.
  ASSERT_EQ(start_again("voxalune://auth/callback?token=one-time#part&next=/home"), 0);

  std::string logins;
  ASSERT_TRUE(pump_until([&] {
    auto seen = run_js(shell(), "main", "return window.__logins;");
    if (seen && seen->is_array() && !seen->empty()) logins = (*seen)[0].get<std::string>();
    return !logins.empty();
  })) << "no deep-link-login reached the page";
  // As the page sees it: the record's own key order included.
  EXPECT_EQ(logins, R"({"token":"account-token","user_id":1234,"name":"Ada L.","email":"ada@example.test"})");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(tokens, std::vector<std::string>{"one-time#part"});
  }
  ASSERT_TRUE(pump_until([&] { return shell().window("main")->visible(); })) << "the main window stayed hidden";

  // The token went to the main window only: the overlay, which hears a later event, heard no sign-in.
  shell().emit("status-changed", "idle");
  nlohmann::json heard;
  ASSERT_TRUE(pump_until([&] {
    auto seen = run_js(shell(), "overlay", "return window.__heard;");
    if (seen) heard = *seen;
    return heard.is_array() && !heard.empty();
  })) << "the overlay heard no status";
  EXPECT_EQ(heard, nlohmann::json::array({"status-changed"}));

  // The overlay may call no command of the program's, so the pending sign-in and the settings stay
  // out of its reach.
  for (const char* command : {"get_pending_deep_link", "get_settings", "get_status"}) {
    EXPECT_EQ(invoke(shell(), "overlay", command, nlohmann::json::object()),
              std::unexpected(std::string(command) + " not allowed on window \"overlay\""));
  }
  EXPECT_TRUE(invoke(shell(), "main", "get_settings", nlohmann::json::object()));

  // The main page took the sign-in: it keeps the user's record and nothing is left pending.
  ASSERT_TRUE(pump_until([&] {
    return invoke(shell(), "main", "get_pending_deep_link", nlohmann::json::object()) == nlohmann::json();
  })) << "the sign-in stayed pending";
  EXPECT_EQ(run_js(shell(), "main", "return [localStorage.getItem('vl:user_id'), localStorage.getItem('vl:user_name')];"),
            nlohmann::json::array({"1234", "Ada L."}));
}

}  // namespace
}  // namespace voxalune::shell::testing
