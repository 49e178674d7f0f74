// The Account tab, the support tickets and the About page in the real program, in this process
// under Xvfb, against the local account service on a loopback port: the page signed in through
// its own sign-in screen, its controls found by name and clicked as a person would, the photo
// chosen in WebKit's file chooser, screenshots kept for a look.
#include <gtest/gtest.h>

// The service's client first: X11's macros (from the page driver) clash with its names.
#include "support/account_service.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/persistence.h"
#include "shell/program_fixture.h"
#include "support/temp_dir.h"
#include "ui/page_driver.h"

namespace voxalune::shell::testing {
namespace {

namespace fs = std::filesystem;
using voxalune::testing::AccountServiceProcess;
using voxalune::testing::TestAccount;

// What the page driver does not look for (DOM Testing Library queries): lists and headings by
// their name, an image by its text alternative, and the text of the box that holds a label and
// its figure (a tile).
const std::string kAccountDriver = R"JS(
  const {byRole, dom} = window.__driver;
  const account = {
    list(name) { return byRole('list', name); },
    heading(name) { return byRole('heading', name); },
    img(name) { return byRole('img', name); },
    around(label) {
      const el = dom.queryAllByText(document.body, label)[0];
      return el ? el.parentElement.textContent : null;
    },
  };
)JS";
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// A call of the service as another client of the account would make it; the reply envelope
// with the HTTP status added.
nlohmann::json call(const AccountServiceProcess& service, const std::string& token, const std::string& method,
                    const std::string& path, const nlohmann::json& body = nullptr) {
  auto http = service.client();
  http.set_bearer_token_auth(token);
  auto res = method == "GET" ? http.Get(path) : http.Post(path, body.dump(), "application/json");
  if (!res) return nlohmann::json();
  nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
  if (!reply.is_object()) reply = nlohmann::json::object();
  reply["status"] = res->status;
  return reply;
}

// Answers WebKit's file chooser with one file, noting the types the page asked for.
struct FileChooser {
  std::string file;
  std::vector<std::string> types;
  int asked = 0;

  static gboolean answer(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* self = static_cast<FileChooser*>(data);
    self->asked++;
    if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
      for (; *types; ++types) self->types.emplace_back(*types);
    const gchar* files[] = {self->file.c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
    return TRUE;
  }
};

// A pixel of the brand gradient (orange to violet), not the page's dark nor a blank white.
bool brand(Rgb c) { return c.g < 150 && (c.r > 150 || c.b > 150); }

class AccountTabProgramTest : public ProgramTest {
 protected:
  void prepare() override {
    ASSERT_NO_FATAL_FAILURE(prepare_page_desktop(compositor_, fs::path(VOXALUNE_TEST_MODELS) / "ggml-test.en.bin"));
  }
  void configured(app::App& app) override { app.api_base_url = service_.base_url(); }

  void SetUp() override {
    account_ = service_.register_account("Rona Kells", "rona@example.test");
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    shell().window("main")->show();
    ASSERT_TRUE(pump_until([&] { return shell().window("main")->visible(); }));
    // The page's own sign-in screen, as a person fills it in.
    ASSERT_NO_FATAL_FAILURE(sign_in_as(shell(), account_.email, account_.password));
    ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Account"); }, std::chrono::seconds(30)))
        << visible_text(shell());
  }

  void TearDown() override {
    ProgramTest::TearDown();
    compositor_.reset();
  }

  // The body run in the page with both drivers in place; a failure fails the test.
  nlohmann::json page(const std::string& body) {
    auto result = run_driver(shell(), "main", kAccountDriver + body);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : nlohmann::json();
  }
  // Waits until the expression holds in the page.
  bool wait_for(const std::string& expression) {
    return pump_until(
        [&] {
          auto result = run_driver(shell(), "main", kAccountDriver + "try { return !!(" + expression + "); } catch { return false; }");
          return result && *result == true;
        },
        std::chrono::seconds(30));
  }
  bool shown(const std::string& text) { return wait_for_text(shell(), text); }
  std::string around(const std::string& label) {
    auto text = page("return account.around(" + quoted(label) + ");");
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  // A screenshot kept for a look, once the element the expression finds shows on screen in
  // colours that pass the check: probed at mid-height near its left edge, clear of any text or
  // mark in its middle.
  void keep_when_painted(const std::string& name, const std::string& element, const std::function<bool(Rgb)>& check) {
    auto box = page("const r = (" + element + ").getBoundingClientRect(); return [Math.round(r.x + 8), Math.round(r.y + r.height / 2)];");
    ASSERT_TRUE(box.is_array()) << box.dump();
    const fs::path png = scratch_.path() / name;
    Rgb seen;
    // A loaded machine may take a while to bring the newest frame to the screen.
    const bool painted = shows(
        shell(), png,
        [&](const fs::path& shot) {
          seen = png_pixel(shot, box[0].get<int>(), box[1].get<int>());
          return check(seen);
        },
        std::chrono::seconds(60));
    keep_screenshot(png, name);
    EXPECT_TRUE(painted) << name << ": " << seen;
  }

  // A click of the real pointer on the middle of the control named name (a user gesture, which
  // the file chooser wants).
  void click_on_screen(const std::string& name) {
    auto centre = centre_of_named(shell(), name);
    ASSERT_TRUE(centre) << "no control " << name;
    GtkWidget* view = GTK_WIDGET(shell().window("main")->view());
    GtkWidget* top = gtk_widget_get_toplevel(view);
    int view_x = 0, view_y = 0, origin_x = 0, origin_y = 0;
    gtk_widget_translate_coordinates(view, top, 0, 0, &view_x, &view_y);
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    const std::string command = "xdotool mousemove " + std::to_string(origin_x + view_x + centre->first) + " " +
                                std::to_string(origin_y + view_y + centre->second) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  AccountServiceProcess service_;
  TestAccount account_;
  voxalune::testing::TempDir scratch_{"voxalune-account-tab"};
  std::unique_ptr<Compositor> compositor_;
};

TEST_F(AccountTabProgramTest, OverviewShowsTheAccountsUsageAndSignOutReturnsToTheSignIn) {
  // Three dictations of an earlier session of the account: 1,500 words in 60 s of processing.
  const std::string earlier = "0b7e5a56-7f5c-4b43-9d6e-0d0b7c9b9a01";
  ASSERT_EQ(call(service_, account_.token, "POST", "/sessions/start",
                 {{"session_uuid", earlier}, {"platform", "macos"}, {"app_version", "0.0.9"}})
                .value("success", false),
            true);
  const int words[] = {500, 700, 300};
  for (int i = 0; i < 3; ++i) {
    nlohmann::json record{{"session_uuid", earlier},       {"word_count", words[i]},
                          {"character_count", words[i] * 5}, {"processing_ms", 20000},
                          {"whisper_model", "base"},         {"injection_mode", "type"},
                          {"language", "en"},                {"enhancement_used", i == 1}};
    if (i == 1) record["enhancement_model"] = "SmolLM2TinyQ8";
    ASSERT_EQ(call(service_, account_.token, "POST", "/usage", record).value("success", false), true);
  }
  ASSERT_EQ(call(service_, account_.token, "POST", "/sessions/end", {{"session_uuid", earlier}}).value("success", false),
            true);

  ASSERT_TRUE(click(shell(), "Account"));
  ASSERT_TRUE(shown("THIS MONTH")) << visible_text(shell());
  EXPECT_EQ(around("Transcriptions"), "3Transcriptions");
  EXPECT_EQ(around("Words dictated"), "1,500Words dictated");
  EXPECT_EQ(around("Time saved"), "36m 30sTime saved");
  EXPECT_EQ(around("AI enhanced"), "1 runsAI enhanced");
  ASSERT_TRUE(wait_for("account.list('Activity')")) << visible_text(shell());
  EXPECT_EQ(around("Words"), "1,500Words");
  EXPECT_EQ(around("Saved"), "36m 30sSaved");
  EXPECT_EQ(around("Avg"), "20.0sAvg");
  // Today's bucket holds all the words: the one full bar.
  EXPECT_EQ(page("return [...account.list('Activity').children]"
                 ".filter((c) => c.firstElementChild.firstElementChild.style.height === '52px').length;"),
            1);
  EXPECT_EQ(page("return document.querySelector('[aria-label=\"Profile initial\"]').textContent;"), "R");
  // The page's own session (open, on this system) and the earlier one.
  ASSERT_TRUE(shown("RECENT SESSIONS"));
  const std::string overview = visible_text(shell());
  for (const char* part : {"🐧", "v0.1.0", "🍎", "v0.0.9", "Rona Kells", "rona@example.test"})
    EXPECT_NE(overview.find(part), std::string::npos) << part << " in " << overview;
  // The initial on the brand gradient.
  keep_when_painted("account-overview.png", "document.querySelector('[aria-label=\"Profile initial\"]').parentElement",
                    brand);

  // Further down: the week's chart and the sessions.
  page("account.list('Activity').scrollIntoView({block: 'start'}); return true;");
  keep_when_painted("account-activity.png", "[...account.list('Activity').children].find((c) => c.firstElementChild.firstElementChild.style.height === '52px').firstElementChild",
                    brand);

  // The year in month buckets, labelled by month.
  // The month is read before the click and again at each look: the last bucket is one of the two.
  const std::string this_month = "new Date().toLocaleDateString('en-US', {month: 'short'})";
  const std::string month_before = page("return " + this_month + ";").get<std::string>();
  ASSERT_TRUE(click(shell(), "Year"));
  EXPECT_TRUE(wait_for("[" + quoted(month_before) + ", " + this_month +
                       "].includes([...account.list('Activity').children].at(-1).textContent)"))
      << visible_text(shell());

  auto page_token = invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}});
  ASSERT_TRUE(page_token && page_token->is_string()) << "the sign-in stored no token";
  ASSERT_TRUE(click(shell(), "Sign Out"));
  ASSERT_TRUE(shown("Welcome back")) << visible_text(shell());
  EXPECT_EQ(invoke(shell(), "main", "plugin:secrets|get", {{"key", "vl:token"}}), nlohmann::json());
  // The service forgot the page's token too.
  EXPECT_EQ(call(service_, page_token->get<std::string>(), "GET", "/me")["status"], 401);
}

TEST_F(AccountTabProgramTest, ATicketsThreadCarriesTheSupportReplyAndTheUsersAnswer) {
  ASSERT_TRUE(click(shell(), "Settings"));
  ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Help"); })) << visible_text(shell());
  ASSERT_TRUE(click(shell(), "Help"));
  ASSERT_TRUE(shown("No tickets yet")) << visible_text(shell());

  ASSERT_TRUE(click(shell(), "+ New Ticket"));
  ASSERT_TRUE(type_into(shell(), "Title", "The hotkey does nothing <b>at all</b>"));
  ASSERT_TRUE(type_into(shell(), "Message", "Pressing Ctrl+Shift+Space does not start a recording."));
  ASSERT_TRUE(click(shell(), "Submit Ticket"));
  // The new ticket's thread opens at once.
  ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Back to tickets"); })) << visible_text(shell());
  ASSERT_TRUE(shown("Pressing Ctrl+Shift+Space does not start a recording."));

  auto tickets = call(service_, account_.token, "GET", "/support/tickets");
  ASSERT_EQ(tickets["data"]["tickets"].size(), 1u) << tickets.dump();
  const std::string id = tickets["data"]["tickets"][0]["id"].dump();
  ASSERT_EQ(service_.admin("admin-reply", {id, "Which desktop do you use?"}), 0);

  // Back to the list and into the thread again, which reads it anew.
  ASSERT_TRUE(click(shell(), "Back to tickets"));
  ASSERT_TRUE(shown("Need faster help?"));
  page("dom.queryAllByRole(document.body, 'button', {name: /^The hotkey/})[0].click(); return true;");
  ASSERT_TRUE(shown("Which desktop do you use?")) << visible_text(shell());
  EXPECT_TRUE(wait_for("account.heading('The hotkey does nothing <b>at all</b>')")) << "the title is shown as text";
  EXPECT_TRUE(shown("In Progress")) << visible_text(shell());

  ASSERT_TRUE(type_into(shell(), "Reply", "KDE on X11."));
  ASSERT_TRUE(click(shell(), "Send Reply"));
  ASSERT_TRUE(wait_for("account.list('Messages').children.length === 3")) << visible_text(shell());
  EXPECT_EQ(page("return window.__driver.field('Reply').value;"), "");

  // The user's messages stand on the right, support's on the left under "SUPPORT".
  auto messages = page(R"JS(
      const list = account.list('Messages').getBoundingClientRect();
      return [...account.list('Messages').children].map((m) => {
        const r = m.getBoundingClientRect();
        return {text: m.innerText, right: Math.abs(list.right - r.right) < 2, left: Math.abs(r.left - list.left) < 2};
      });)JS");
  ASSERT_EQ(messages.size(), 3u) << messages.dump();
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Pressing Ctrl+Shift+Space", true}, {"SUPPORT\nWhich desktop do you use?", false}, {"KDE on X11.", true}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(messages[i]["text"].get<std::string>().starts_with(expected[i].first)) << messages.dump();
    EXPECT_EQ(messages[i]["right"], expected[i].second) << messages.dump();
    EXPECT_EQ(messages[i]["left"], !expected[i].second) << messages.dump();
  }
  // The newest message is in view.
  EXPECT_TRUE(wait_for("(() => { const r = [...account.list('Messages').children].at(-1).getBoundingClientRect();"
                       " return r.top >= 0 && r.bottom <= innerHeight; })()"));
  // The user's bubble in the agent colour: violet over the dark page.
  keep_when_painted("support-thread.png", "[...account.list('Messages').children].at(-1)",
                    [](Rgb c) { return c.b > c.g + 15 && c.r > c.g; });

  ASSERT_TRUE(click(shell(), "Close"));
  ASSERT_TRUE(pump_until([&] { return !has_button(shell(), "Close"); }));
  EXPECT_TRUE(shown("Closed"));
  EXPECT_EQ(call(service_, account_.token, "GET", "/support/tickets")["data"]["tickets"][0]["status"], "closed");

  ASSERT_TRUE(click(shell(), "About"));
  ASSERT_TRUE(shown("WHAT'S INSIDE")) << visible_text(shell());
  EXPECT_TRUE(shown("Version 0.1.0 · Linux"));
  EXPECT_TRUE(has_button(shell(), "My Agent Guide") && has_button(shell(), "Features"));
  // The microphone mark on the brand gradient.
  keep_when_painted("about.png", "document.querySelector('svg').parentElement", brand);
}

TEST_F(AccountTabProgramTest, APhotoChosenInTheFileChooserIsUploadedAndShown) {
  const fs::path photo = scratch_.path() / "me.png";
  ASSERT_EQ(std::system(("convert -size 96x96 gradient:'#34d399'-'#fbbf24' '" + photo.string() + "'").c_str()), 0);

  // WebKit asks the program for a file; the test answers as the person picking this one.
  FileChooser chooser{photo.string(), {}, 0};
  gulong handler =
      g_signal_connect(shell().window("main")->view(), "run-file-chooser", G_CALLBACK(FileChooser::answer), &chooser);

  ASSERT_TRUE(click(shell(), "Account"));
  ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Edit Profile"); })) << visible_text(shell());
  ASSERT_TRUE(click(shell(), "Edit Profile"));
  ASSERT_TRUE(shown("EDIT PROFILE"));
  EXPECT_EQ(page("return window.__driver.field('DISPLAY NAME').value;"), "Rona Kells");
  click_on_screen("Change Photo");
  ASSERT_TRUE(shown("Avatar updated.")) << visible_text(shell()) << " (the chooser was asked " << chooser.asked << " times)";
  g_signal_handler_disconnect(shell().window("main")->view(), handler);
  EXPECT_EQ(chooser.asked, 1);
  EXPECT_EQ(chooser.types, (std::vector<std::string>{"image/jpeg", "image/png", "image/gif", "image/webp"}));

  // The chosen picture, drawn from the local file: green to amber from top to bottom.
  EXPECT_TRUE(wait_for("account.img('Profile photo').src.startsWith('blob:') && account.img('Profile photo').naturalWidth === 96"));
  keep_when_painted("profile-photo.png", "account.img('Profile photo')", [](Rgb c) { return c.g > 170 && c.b < 150; });

  // The service keeps it, and the overview's card shows it from there.
  auto me = call(service_, account_.token, "GET", "/me");
  const std::string avatar = me["data"].value("avatar", "");
  ASSERT_FALSE(avatar.empty()) << me.dump();
  ASSERT_TRUE(click(shell(), "Overview"));
  EXPECT_TRUE(wait_for("account.img('Profile photo').src === " + quoted(avatar) +
                       " && account.img('Profile photo').naturalWidth === 96"))
      << visible_text(shell());
}

}  // namespace
}  // namespace voxalune::shell::testing
