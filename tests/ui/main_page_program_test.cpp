// The main page in the real program, in this process under Xvfb, against the local account
// service on a loopback port: what a person sees and does on the sign-in screen, the update
// notice and the Record tab, and dictation from the real hotkey through the page into a
// focused window, with a synthetic speech model and the paced ALSA microphone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "account_server/api.h"
#include "inject/desktop.h"
#include "lib/paced_microphone.h"
#include "lib/persistence.h"
#include "shell/program_fixture.h"
#include "support/account_service.h"
#include "support/temp_dir.h"
#include "ui/page_driver.h"

namespace voxalune::shell::testing {
namespace {

namespace fs = std::filesystem;
using voxalune::testing::AccountServiceProcess;
using voxalune::testing::Api;

class MainPageProgramTest : public ProgramTest {
 protected:
  void prepare() override {
    ASSERT_NO_FATAL_FAILURE(prepare_page_desktop(compositor_, fs::path(VOXALUNE_TEST_MODELS) / "ggml-test.en.bin"));
  }
  void configured(app::App& app) override { app.api_base_url = service_.base_url(); }
  void TearDown() override {
    ProgramTest::TearDown();
    compositor_.reset();
  }

  // The page starts again on the same data (keyring, page storage, files), as after a restart
  // of the program. (A second shell in this process cannot load its pages once the first has
  // gone; that page storage outlives the program is shown by the shell's own restart test.)
  void restart() {
    ASSERT_TRUE(run_js(shell(), "main", "window.__beforeRestart = true; setTimeout(() => location.reload(), 0); return null;"));
    ASSERT_TRUE(pump_until([&] {
      auto fresh = run_js(shell(), "main", "return window.__beforeRestart !== true;");
      return fresh && *fresh == true;
    }));
  }

  // Signs in through the sign-in screen and waits for the main view.
  void sign_in(const voxalune::testing::TestAccount& account) {
    ASSERT_NO_FATAL_FAILURE(sign_in_as(shell(), account.email, account.password));
    ASSERT_TRUE(pump_until([&] { return pill_text(shell()) == "Ready"; }, 30s)) << visible_text(shell());
  }

  // Screenshots until the probe holds; the last one is kept under name for a person to look at.
  bool painted(const std::string& name, const std::function<bool(const fs::path&)>& probe) {
    const fs::path png = scratch_.path() / name;
    const bool ok = shows(shell(), png, probe);
    if (fs::exists(png)) keep_screenshot(png, name);
    return ok;
  }

  int recent_sessions(const std::string& token) {
    auto summary = Api(service_).get("/account/summary", token);
    return summary.success() ? int(summary.data()["recent_sessions"].size()) : -1;
  }

  voxalune::testing::TempDir scratch_{"voxalune-main-page"};
  AccountServiceProcess service_;
  std::unique_ptr<Compositor> compositor_;
};

TEST_F(MainPageProgramTest, AFreshStartShowsTheSignInScreen) {
  ASSERT_TRUE(wait_for_text(shell(), "Welcome back")) << visible_text(shell());
  const std::string text = visible_text(shell());
  EXPECT_NE(text.find("Voice-to-text, 100% offline"), std::string::npos) << text;
  EXPECT_NE(text.find("Sign in to continue to Voxalune."), std::string::npos) << text;
  // Labels are shown in upper case.
  EXPECT_NE(text.find("EMAIL"), std::string::npos) << text;
  EXPECT_NE(text.find("Need help?"), std::string::npos) << text;

  // An empty password is refused before anything is sent; a wrong one by the service.
  ASSERT_TRUE(type_into(shell(), "Email", "rona@example.test"));
  ASSERT_TRUE(click(shell(), "Sign In"));
  ASSERT_TRUE(wait_for_text(shell(), "Please enter your email and password."));

  // The page background and the brand gradient on the submit button, once the banner is drawn
  // and the entry fade is over.
  std::optional<std::pair<int, int>> button;  // where the page has it at each screenshot
  Rgb background, fill;
  EXPECT_TRUE(painted("main-sign-in.png", [&](const fs::path& png) {
    button = centre_of_named(shell(), "Sign In");
    if (!button) return false;
    background = png_pixel(png, 4, 300);
    fill = png_pixel(png, button->first - 100, button->second);
    return background.near(0x08, 0x08, 0x10) && fill.r > 200 && fill.b < 120;
  })) << "background " << background << ", button " << fill;

  ASSERT_TRUE(type_into(shell(), "Password", "not the password"));
  ASSERT_TRUE(click(shell(), "Sign In"));
  ASSERT_TRUE(wait_for_text(shell(), "Invalid")) << visible_text(shell());
}

TEST_F(MainPageProgramTest, RegisterReachTheMainViewAndStaySignedInAcrossARestart) {
  ASSERT_TRUE(wait_for_text(shell(), "Welcome back"));
  ASSERT_TRUE(click(shell(), "Sign up free"));
  ASSERT_TRUE(wait_for_text(shell(), "Create your account"));
  ASSERT_TRUE(type_into(shell(), "Name", "Rona Kells"));
  ASSERT_TRUE(type_into(shell(), "Email", "rona@example.test"));
  ASSERT_TRUE(type_into(shell(), "Password", "correct horse"));
  ASSERT_TRUE(type_into(shell(), "Confirm Password", "correct horse"));
  ASSERT_TRUE(click(shell(), "Create Account"));
  ASSERT_TRUE(pump_until([&] { return pill_text(shell()) == "Ready"; }, 30s)) << visible_text(shell());
  EXPECT_TRUE(wait_for_text(shell(), "HOW TO USE")) << visible_text(shell());

  // The service knows the account and the session the page started.
  auto login = Api(service_).post("/auth/login", {{"email", "rona@example.test"}, {"password", "correct horse"}});
  ASSERT_TRUE(login.success()) << login;
  const std::string token = login.data()["token"];
  ASSERT_TRUE(pump_until([&] { return recent_sessions(token) == 1; }));

  // The Record tab at rest: the dark page, the glass header's pill, the brand-filled button
  // (where the page has it as each screenshot is taken).
  std::optional<std::pair<int, int>> record;
  Rgb page, button;
  EXPECT_TRUE(painted("main-record-idle.png", [&](const fs::path& png) {
    record = centre_of_named(shell(), "Microphone");
    if (!record) return false;
    page = png_pixel(png, 4, 200);
    button = png_pixel(png, record->first - 20, record->second - 20);
    return page.near(0x08, 0x08, 0x10) && button.r > 200 && button.g > 80 && button.b < 120;
  })) << "page " << page << ", record button " << button << " at "
      << (record ? std::to_string(record->first) + "," + std::to_string(record->second) : "nowhere");

  // The page's own keys survive, the token is in the keyring, and the next start goes straight
  // to the main view with a new session.
  restart();
  ASSERT_TRUE(pump_until([&] { return pill_text(shell()) == "Ready"; }, 30s)) << visible_text(shell());
  EXPECT_EQ(visible_text(shell()).find("Welcome back"), std::string::npos);
  ASSERT_TRUE(pump_until([&] { return recent_sessions(token) == 2; }));
}

TEST_F(MainPageProgramTest, ATokenTheServiceNoLongerTakesReturnsToTheSignInScreen) {
  auto account = service_.register_account("Rona Kells", "rona@example.test");
  sign_in(account);
  auto stored = invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}});
  ASSERT_TRUE(stored && stored->is_string()) << (stored ? stored->dump() : stored.error());

  // The page's token is withdrawn (signed out elsewhere); the next start's /me answers 401.
  auto out = Api(service_).post("/auth/logout", nlohmann::json::object(), stored->get<std::string>());
  ASSERT_EQ(out.status / 100, 2) << out;
  restart();
  ASSERT_TRUE(wait_for_text(shell(), "Welcome back")) << visible_text(shell());
  auto gone = invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, nlohmann::json(nullptr));
  auto keys = run_js(shell(), "main", "return Object.keys(localStorage).filter(k => k.startsWith('vl:')).length;");
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, 0);
}

class ForcedUpdateTest : public MainPageProgramTest {
 protected:
  void prepare() override {
    MainPageProgramTest::prepare();
    ASSERT_EQ(service_.admin("set-release", {"--latest-version", "0.3.0", "--minimum-version", "0.2.0", "--note",
                                             "Faster start", "--note", "A clearer sign-in"}),
              0);
  }
};

TEST_F(ForcedUpdateTest, ForcedUpdateNoticeCoversEverything) {
  ASSERT_TRUE(wait_for_text(shell(), "UPDATE REQUIRED")) << visible_text(shell());
  const std::string text = visible_text(shell());
  EXPECT_NE(text.find("This version is no longer supported"), std::string::npos) << text;
  EXPECT_NE(text.find("Please update to v0.3.0 to continue using Voxalune."), std::string::npos) << text;
  EXPECT_NE(text.find("WHAT'S IN v0.3.0"), std::string::npos) << text;
  EXPECT_NE(text.find("A clearer sign-in"), std::string::npos) << text;
  EXPECT_NE(text.find("You must update to continue using Voxalune."), std::string::npos) << text;
  // Nothing else: no sign-in form behind it, no way to close it.
  EXPECT_EQ(text.find("Welcome back"), std::string::npos) << text;
  EXPECT_FALSE(has_button(shell(), "Remind Me Later"));
  EXPECT_TRUE(has_button(shell(), "Download v0.3.0"));

  std::optional<std::pair<int, int>> download;  // where the page has it at each screenshot
  Rgb backdrop, card, fill;
  EXPECT_TRUE(painted("main-update-forced.png", [&](const fs::path& png) {
    download = centre_of_named(shell(), "Download v0.3.0");
    if (!download) return false;
    backdrop = png_pixel(png, 3, 3);
    card = png_pixel(png, download->first, download->second - 60);
    fill = png_pixel(png, download->first - 100, download->second);
    // The card in the surface colour over a backdrop darker than the page; the button's gradient.
    return backdrop.r <= 0x08 && card.near(0x11, 0x11, 0x20, 4) && fill.r > 200 && fill.b < 120;
  })) << "backdrop " << backdrop << ", card " << card << ", button " << fill;
}

// Dictation from the real hotkey, with the page deciding start and stop by the recording mode.
class DictationThroughThePageTest : public MainPageProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void prepare() override {
    MainPageProgramTest::prepare();
    // Two seconds of speech, then silence, heard in real time: a short text to type.
    auto clip = test::jfk_clip(scratch_.path());
    ASSERT_GE(clip.size(), 32000u) << "ffmpeg could not decode jfk.mp3";
    clip.resize(32000);
    microphone_ = std::make_unique<test::PacedMicrophone>(scratch_.path(), std::move(clip));
    state::Settings settings;
    settings.recording_mode = std::string(GetParam()) == "Toggle" ? state::RecordingMode::Toggle : state::RecordingMode::Hold;
    app::persist_settings(settings);
  }
  void TearDown() override {
    MainPageProgramTest::TearDown();
    microphone_.reset();
  }
  std::string result_card_text() {
    auto text = run_js(shell(), "main",
                       "return document.querySelector('[aria-label=\"Last result\"] p')?.innerText ?? '';");
    return text && text->is_string() ? text->get<std::string>() : std::string();
  }

  std::unique_ptr<test::PacedMicrophone> microphone_;
};

TEST_P(DictationThroughThePageTest, FromTheHotkeyThroughThePageIntoTheFocusedWindow) {
  const bool hold = std::string(GetParam()) == "Hold";
  auto account = service_.register_account("Rona Kells", "rona@example.test");
  sign_in(account);
  ASSERT_TRUE(wait_for_text(shell(), "HOW TO USE"));
  test::EntryWindow entry;
  ASSERT_TRUE(entry.focused());

  // The press: the page starts the recording, the pill and the timer follow.
  if (hold) xdotool("keydown ctrl+shift+space");
  else xdotool("key ctrl+shift+space");
  ASSERT_TRUE(pump_until([&] { return pill_text(shell()) == "Recording"; }, 30s)) << visible_text(shell());
  EXPECT_TRUE(wait_for_text(shell(), "0:0"));
  if (hold) {
    std::optional<std::pair<int, int>> record;  // where the page has it at each screenshot
    Rgb button;
    // While recording the button turns from the brand gradient (violet at its lower right) to
    // red and orange.
    EXPECT_TRUE(painted("main-record-recording.png", [&](const fs::path& png) {
      record = centre_of_named(shell(), "Microphone");
      if (!record) return false;
      button = png_pixel(png, record->first + 20, record->second + 20);
      return button.r > 230 && button.b < 110;
    })) << "record button " << button;
  }
  ASSERT_TRUE(pump_until([&] { return microphone_->openings() >= 1; }));
  pump_for(1s);

  // The release (Hold) or the second press (Toggle): the page stops, the text is typed.
  if (hold) {
    xdotool("keyup space");
    xdotool("keyup ctrl+shift");
  } else {
    xdotool("key ctrl+shift+space");
  }
  ASSERT_TRUE(pump_until([&] { return !result_card_text().empty(); }, 120s))
      << visible_text(shell()) << "\nstatus " << int(app()->state->lock()->status);
  const std::string shown = result_card_text();
  ASSERT_TRUE(pump_until([&] { return entry.text() == shown; }, 30s)) << entry.text() << " / " << shown;
  ASSERT_TRUE(pump_until([&] { return pill_text(shell()) == "Ready"; }));
  EXPECT_TRUE(has_button(shell(), "Copy"));
  EXPECT_TRUE(has_button(shell(), "Re-type"));
  EXPECT_EQ(visible_text(shell()).find("HOW TO USE"), std::string::npos);

  // The service heard the dictation's usage report.
  auto summary = Api(service_).get("/account/summary", account.token);
  ASSERT_TRUE(pump_until([&] {
    summary = Api(service_).get("/account/summary", account.token);
    return summary.success() && summary.data()["usage_this_month"]["entries"] == 1;
  })) << summary;

  if (hold) {
    std::optional<std::pair<int, int>> copy;  // where the page has it at each screenshot
    Rgb button, page;
    // The button is brought into view, should the transcript push the actions below the fold.
    ASSERT_TRUE(run_driver(shell(), "main", "window.__driver.find('Copy')?.scrollIntoView({block: 'center'}); return true;"));
    EXPECT_TRUE(painted("main-record-result.png", [&](const fs::path& png) {
      copy = centre_of_named(shell(), "Copy");
      if (!copy) return false;
      button = png_pixel(png, copy->first - 40, copy->second);
      page = png_pixel(png, 4, 200);
      // The glass button over the result card: its shade moves a little with what the card holds.
      return button.near(0x11, 0x11, 0x20, 6) && page.near(0x08, 0x08, 0x10);
    })) << "copy button " << button << ", page " << page;
  }
}

INSTANTIATE_TEST_SUITE_P(RecordingModes, DictationThroughThePageTest, ::testing::Values("Hold", "Toggle"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace voxalune::shell::testing
