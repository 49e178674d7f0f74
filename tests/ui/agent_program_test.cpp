// The agent and the History tab in the real program, in this process under Xvfb: credentials and
// profiles set in the My Agent sub-tab against the local account service, a spoken agent request
// from the agent hotkey answered by a loopback chat-completion service and typed into a focused
// window, and the History tab's list, delete, export, agent dialog and clear.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <sstream>

#include "account_server/api.h"
#include "inject/desktop.h"
#include "lib/paced_microphone.h"
#include "lib/persistence.h"
#include "net/loopback.h"
#include "shell/downloads.h"
#include "shell/program_fixture.h"
#include "support/account_service.h"
#include "support/temp_dir.h"
#include "ui/page_driver.h"

namespace voxalune::shell::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "sk-e2e-0123456789";
constexpr const char* kModel = "e2e-chat-model";

// A chat-completion service on loopback: keeps every request and answers once released.
class ChatService {
 public:
  struct Request {
    std::string path, authorization;
    nlohmann::json body;
  };
  ChatService() {
    server_.server.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({req.path, req.get_header_value("Authorization"), nlohmann::json::parse(req.body, nullptr, false)});
      }
      // Held until the test lets it answer (it looks at the page meanwhile).
      while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content(nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", "  " + answer_ + "\n"}}}}}}}.dump(),
                      "application/json");
    });
    server_.start();
  }
  std::string endpoint() const { return server_.url("/v1/"); }
  void answer_with(std::string text, bool release) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(text);
    released_ = release;
  }
  void release() { released_ = true; }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  voxalune::testing::LoopbackServer server_;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::string answer_;
  std::atomic<bool> released_ = false;
};

nlohmann::json text_message(const std::string& role, const std::string& text) {
  return {{"role", role}, {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}};
}

class AgentProgramTest : public ProgramTest {
 protected:
  void prepare() override {
    // The secret store holds the sign-in token and the agent's API key.
    ASSERT_NO_FATAL_FAILURE(prepare_page_desktop(compositor_, fs::path(VOXALUNE_TEST_MODELS) / "ggml-test.en.bin"));
    auto clip = test::jfk_clip(scratch_.path());
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not decode jfk.mp3";
    microphone_ = std::make_unique<test::PacedMicrophone>(scratch_.path(), std::move(clip));
    state::Settings settings;
    settings.agent_hotkey = "Ctrl+Alt+A";
    app::persist_settings(settings);
    account_ = service_.register_account("Rona Kells", "rona@example.test");
    // The profiles the main view reads when it starts: a default one and a keyword one.
    api().post("/agent/profiles", {{"name", "default"}, {"instruction", "Answer in one sentence."}, {"sort_order", 0}},
               account_.token);
    api().post("/agent/profiles", {{"name", "Email"}, {"instruction", "Write it as an email."}, {"sort_order", 1}},
               account_.token);
    seed_history();
  }
  virtual void seed_history() {}
  void configured(app::App& app) override { app.api_base_url = service_.base_url(); }
  void TearDown() override {
    chat_.release();
    ProgramTest::TearDown();
    microphone_.reset();
    compositor_.reset();
  }

  voxalune::testing::Api api() { return voxalune::testing::Api(service_); }
  fs::path shot(const std::string& name) { return scratch_.path() / name; }

  // Signed in, and the main view there.
  void sign_in() {
    ASSERT_NO_FATAL_FAILURE(sign_in_as(shell(), account_.email, account_.password));
    ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Settings"); }, 60s)) << visible_text(shell());
  }

  // The credentials entered in the My Agent sub-tab, as a person does.
  void enter_credentials() {
    ASSERT_TRUE(click(shell(), "Settings"));
    ASSERT_TRUE(pump_until([&] { return click(shell(), "My Agent"); }));
    ASSERT_TRUE(wait_for_text(shell(), "API Credentials"));
    ASSERT_TRUE(type_into(shell(), "Endpoint URL", chat_.endpoint()));
    ASSERT_TRUE(type_into(shell(), "API Key", kKey));
    ASSERT_TRUE(type_into(shell(), "Model", kModel));
    ASSERT_TRUE(click(shell(), "Save Credentials"));
    ASSERT_TRUE(wait_for_text(shell(), "✓ Credentials saved")) << visible_text(shell());
    EXPECT_NE(visible_text(shell()).find("Agent configured — hold your agent hotkey to activate"), std::string::npos);
    // The key is in the desktop's secret store only.
    auto stored = run_js(shell(), "main", "return JSON.stringify({...localStorage});");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get<std::string>().find(kKey), std::string::npos) << *stored;
  }

  voxalune::testing::TempDir scratch_{"voxalune-agent"};
  voxalune::testing::AccountServiceProcess service_;
  voxalune::testing::TestAccount account_;
  ChatService chat_;
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<test::PacedMicrophone> microphone_;
};

TEST_F(AgentProgramTest, ProfilesAreManagedInTheMyAgentSubTab) {
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(enter_credentials());
  // The list has loaded (the card's example line names "Email" too, so wait for its row's button).
  ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Edit Email"); })) << visible_text(shell());
  ASSERT_TRUE(click(shell(), "+ New"));
  ASSERT_TRUE(pump_until([&] { return type_into(shell(), "Profile Name (trigger keyword)", "Ticket"); }));
  ASSERT_TRUE(type_into(shell(), "System Instruction", "Write it as a support ticket."));
  ASSERT_TRUE(click(shell(), "Save Profile"));
  ASSERT_TRUE(wait_for_text(shell(), "Write it as a support ticket."));
  auto listed = api().get("/agent/profiles", account_.token).data()["profiles"];
  ASSERT_EQ(listed.size(), 3u) << listed;
  EXPECT_EQ(listed[2]["name"], "Ticket");
  EXPECT_EQ(listed[2]["sort_order"], 2);

  ASSERT_TRUE(click(shell(), "Edit Ticket"));
  ASSERT_TRUE(pump_until([&] { return type_into(shell(), "System Instruction", "Write it as a bug report."); }));
  ASSERT_TRUE(click(shell(), "Save Profile"));
  ASSERT_TRUE(wait_for_text(shell(), "Write it as a bug report."));
  EXPECT_EQ(api().get("/agent/profiles", account_.token).data()["profiles"][2]["instruction"], "Write it as a bug report.");

  const fs::path png = shot("agent-panel.png");
  ASSERT_TRUE(screenshot(shell(), png));
  keep_screenshot(png, "agent-panel.png");

  // The web view's confirmation prompt, answered yes.
  ASSERT_TRUE(run_js(shell(), "main", "window.confirm = () => true; return null;"));
  ASSERT_TRUE(click(shell(), "Del Ticket"));
  ASSERT_TRUE(pump_until([&] { return visible_text(shell()).find("bug report") == std::string::npos; }));
  EXPECT_EQ(api().get("/agent/profiles", account_.token).data()["profiles"].size(), 2u);
}

// The profile the page must choose for a transcript, worked out here independently: the first
// in list order whose name occurs in the first seven words (lower case), else the default one.
struct Choice {
  std::string name, instruction, user_text;
};
Choice expected_choice(const std::vector<std::pair<std::string, std::string>>& profiles, const std::string& transcript) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::istringstream words(transcript);
  std::string word, window;
  for (int n = 0; n < 7 && words >> word; ++n) window += (n ? " " : "") + word;
  window = lower(window);
  const std::string trimmed = [&] {
    const auto first = transcript.find_first_not_of(" \t\n\r");
    const auto last = transcript.find_last_not_of(" \t\n\r");
    return first == std::string::npos ? std::string() : transcript.substr(first, last - first + 1);
  }();
  for (const auto& [name, instruction] : profiles) {
    if (window.find(lower(name)) == std::string::npos) continue;
    std::string user = trimmed;
    if (lower(trimmed).rfind(lower(name), 0) == 0) {
      user = trimmed.substr(name.size());
      user.erase(0, user.find_first_not_of(" \t\n\r") == std::string::npos ? user.size()
                                                                          : user.find_first_not_of(" \t\n\r"));
    }
    return {name, instruction, user};
  }
  return {profiles.front().first, profiles.front().second, trimmed};
}

TEST_F(AgentProgramTest, ASpokenRequestIsAnsweredAtTheCursor) {
  // One-letter trigger keywords besides "default" and "Email", so that whatever the synthetic
  // model hears, a keyword among its first words chooses the profile.
  std::vector<std::pair<std::string, std::string>> profiles = {{"default", "Answer in one sentence."},
                                                               {"Email", "Write it as an email."}};
  for (const char* letter : {"a", "e", "i", "o", "u"}) {
    profiles.emplace_back(letter, std::string("Keyword ") + letter + ".");
    api().post("/agent/profiles",
               {{"name", letter}, {"instruction", profiles.back().second}, {"sort_order", profiles.size() - 1}},
               account_.token);
  }
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(enter_credentials());
  // A focused window of the test with a text entry: where the answer is typed.
  test::EntryWindow target;
  ASSERT_TRUE(target.focused());
  chat_.answer_with("The answer from the agent.", false);

  // Hold the agent hotkey, speak, let go.
  xdotool("keydown ctrl+alt+a");
  ASSERT_TRUE(pump_until([&] { return pill_text(shell()).find("★ Recording") != std::string::npos; }, 30s))
      << pill_text(shell());
  pump_for(2500ms);
  xdotool("keyup a");
  xdotool("keyup ctrl+alt");

  // While the service answers, the page and the overlay show the chosen profile at work. The
  // transcript is in the history before the page asks the service.
  ASSERT_TRUE(pump_until([&] { return !chat_.requests().empty(); }, 120s)) << "no chat request";
  ASSERT_EQ(app::load_history().size(), 1u);
  const std::string heard = app::load_history()[0].text;
  const Choice choice = expected_choice(profiles, heard);
  ASSERT_TRUE(pump_until([&] { return pill_text(shell()).find("is thinking…") != std::string::npos; }));
  EXPECT_EQ(pill_text(shell()), "★ " + choice.name + " is thinking…") << "transcript: " << heard;
  // The overlay hears the label a moment after the main page has drawn it.
  std::string overlay_text;
  EXPECT_TRUE(pump_until([&] {
    auto text = run_js(shell(), "overlay", "return document.body.innerText;");
    overlay_text = text && text->is_string() ? text->get<std::string>() : "";
    return overlay_text.find(choice.name + " is thinking") != std::string::npos;
  })) << overlay_text;
  // Kept for a look: the header's pill, violet, once the frame with the label reaches the screen.
  const fs::path png = shot("agent-thinking.png");
  const int pill_x = 390;
  Rgb before = {};
  ASSERT_TRUE(screenshot(shell(), png));
  before = png_pixel(png, pill_x, 22);
  shows(shell(), png, [&](const fs::path& s) { return !png_pixel(s, pill_x, 22).near(before.r, before.g, before.b, 2); }, 5s);
  keep_screenshot(png, "agent-thinking.png");

  chat_.release();
  ASSERT_TRUE(pump_until([&] { return target.text() == "The answer from the agent."; }, 30s)) << target.text();
  ASSERT_TRUE(pump_until([&] { return app::load_history().size() == 2; }));

  // The transcript first, then the answer as a newer agent entry; the transcript was never typed.
  const auto history = app::load_history();
  EXPECT_TRUE(history[0].is_agent_response);
  EXPECT_EQ(history[0].text, "The answer from the agent.");
  EXPECT_FALSE(history[1].is_agent_response);
  const std::string transcript = history[1].text;
  ASSERT_FALSE(transcript.empty());

  const auto request = chat_.requests().at(0);
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.authorization, std::string("Bearer ") + kKey);
  EXPECT_EQ(request.body["model"], kModel);
  // The chosen profile's instruction, and the transcript without a leading keyword.
  EXPECT_EQ(transcript, heard);
  EXPECT_EQ(request.body["messages"],
            nlohmann::json::array({{{"content", choice.instruction}, {"role", "system"}},
                                   text_message("user", choice.user_text)}))
      << request.body;
  // The Record tab shows the answer as the last result.
  ASSERT_TRUE(click(shell(), "Record"));
  EXPECT_TRUE(wait_for_text(shell(), "The answer from the agent."));
}

class HistoryProgramTest : public AgentProgramTest {
 protected:
  void seed_history() override {
    std::vector<state::TranscriptEntry> entries;
    for (int i = 0; i < 12; ++i) {
      const std::uint64_t when = 1'767'000'000 - std::uint64_t(i) * 3600;
      entries.push_back({"Dictation number " + std::to_string(12 - i) + " about the quarterly plan", when, 30 + i,
                         i == 3 ? std::nullopt : std::optional<std::uint64_t>(1800), i == 2});
    }
    app::persist_history(entries);
  }
};

TEST_F(HistoryProgramTest, TheHistoryTabListsDeletesExportsSendsAndClears) {
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(enter_credentials());
  ASSERT_TRUE(click(shell(), "History"));
  ASSERT_TRUE(wait_for_text(shell(), "12 transcripts"));
  EXPECT_NE(visible_text(shell()).find("⚡ 43s saved"), std::string::npos);
  // Kept for a look once the cards (lighter than the page) reach the screen.
  const fs::path png = shot("history.png");
  EXPECT_TRUE(shows(shell(), png, [](const fs::path& s) { return !png_pixel(s, 30, 160).near(0x08, 0x08, 0x10, 3); }));
  keep_screenshot(png, "history-dozen.png");

  // Delete the newest entry.
  ASSERT_TRUE(click(shell(), "Delete"));
  ASSERT_TRUE(wait_for_text(shell(), "11 transcripts"));
  ASSERT_EQ(app::load_history().size(), 11u);
  EXPECT_EQ(app::load_history()[0].text, "Dictation number 11 about the quarterly plan");

  // The export lands in the download folder under the day's name in UTC.
  // The day is read before the click and again once saved: the file has one of the two names.
  const auto export_name = [] {
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
    return std::string("voxalune-history-") + day + ".json";
  };
  const std::string named_before = export_name();
  ASSERT_TRUE(click(shell(), "Export JSON"));
  ASSERT_TRUE(wait_for_text(shell(), "Saved!"));
  const std::string named_after = export_name();
  fs::path exported;
  ASSERT_TRUE(pump_until(
      [&] {
        for (const std::string& name : {named_before, named_after}) {
          const fs::path file = download_dir() / name;
          if (fs::exists(file) && fs::file_size(file) > 0) exported = file;
        }
        return !exported.empty();
      },
      30s))
      << named_before << " or " << named_after << " in " << download_dir();
  auto file = nlohmann::ordered_json::parse(voxalune::testing::read_file(exported));
  ASSERT_EQ(file.size(), 11u);
  EXPECT_EQ(file[0].dump(), nlohmann::ordered_json({{"text", "Dictation number 11 about the quarterly plan"},
                                                    {"timestamp", 1'767'000'000 - 3600},
                                                    {"date", "2025-12-29T08:20:00.000Z"}})
                                .dump());

  // An entry through the agent with a chosen profile.
  ASSERT_TRUE(click(shell(), "Process with AI (select profile or use default)"));
  ASSERT_TRUE(wait_for_text(shell(), "★ Email"));
  test::EntryWindow target;
  ASSERT_TRUE(target.focused());
  chat_.answer_with("Dear team, the plan.", true);
  ASSERT_TRUE(click(shell(), "★ Email"));
  ASSERT_TRUE(pump_until([&] { return target.text() == "Dear team, the plan."; }, 30s)) << target.text();
  EXPECT_EQ(chat_.requests().at(0).body["messages"],
            nlohmann::json::array({{{"content", "Write it as an email."}, {"role", "system"}},
                                   text_message("user", "Dictation number 11 about the quarterly plan")}));
  ASSERT_TRUE(wait_for_text(shell(), "12 transcripts"));
  EXPECT_TRUE(app::load_history()[0].is_agent_response);

  // Clear, in two steps.
  ASSERT_TRUE(click(shell(), "Clear all"));
  ASSERT_TRUE(click(shell(), "Confirm?"));
  ASSERT_TRUE(wait_for_text(shell(), "No transcripts yet"));
  EXPECT_TRUE(app::load_history().empty());
}

}  // namespace
}  // namespace voxalune::shell::testing
