// The Settings tab and the first-run model setup in the real program, in this process under
// Xvfb: the local account service on a loopback port, a loopback model hub serving a synthetic
// speech model, the page driven by role and visible text, keys pressed with xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/app_test_support.h"
#include "lib/persistence.h"
#include "lib/speech_model.h"
#include "net/loopback.h"
#include "shell/program_fixture.h"
#include "state/model_hub.h"
#include "support/account_service.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (None, Success, …) would break the headers above.
#include "inject/desktop.h"
#include "ui/page_driver.h"
#include <X11/keysym.h>

namespace voxalune::shell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Controls by role and name beside the page driver's own (DOM Testing Library queries): a radio,
// the capture box (the button) of a hotkey group, the progress bar's value.
const std::string kControls = R"JS(
  const {byRole, dom} = window.__driver;
  const radio = (name) => byRole('radio', name);
  const captureBox = (group) => {
    const box = byRole('group', group);
    return box ? dom.queryAllByRole(box, 'button')[0] : undefined;
  };
  const progress = () => Number(dom.queryAllByRole(document.body, 'progressbar')[0]?.getAttribute('aria-valuenow') ?? -1);
)JS";
// A model hub on loopback: the synthetic model's bytes at every speech model's path, with their
// length announced. The first half of a file goes out at once, the rest after release(), so that
// the page's progress can be looked at.
class ModelHub {
 public:
  // on_request runs as each request arrives; its answer is kept beside the request's path.
  explicit ModelHub(std::function<std::string()> on_request) : on_request_(std::move(on_request)) {
    for (auto model : state::kAllWhisperModels) {
      const std::string path(state::hub_path(model));
      server_.server.Get(path, [this, path](const httplib::Request&, httplib::Response& res) {
        {
          std::lock_guard lock(mutex_);
          requests_.emplace_back(path, on_request_());
        }
        const std::string& bytes = voxalune::testing::speech_model_bytes();
        res.set_content_provider(bytes.size(), "application/octet-stream",
                                 [this, &bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                   if (offset >= bytes.size() / 2) {
                                     std::unique_lock lock(mutex_);
                                     released_cv_.wait(lock, [&] { return released_; });
                                   }
                                   sink.write(bytes.data() + offset, std::min<size_t>(length, 64 * 1024));
                                   return true;
                                 });
      });
    }
    server_.start();
  }
  ~ModelHub() {
    release();
    server_.stop();
  }

  std::string base_url() const { return server_.url(""); }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
  std::vector<std::pair<std::string, std::string>> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  voxalune::testing::LoopbackServer server_;
  std::function<std::string()> on_request_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<std::pair<std::string, std::string>> requests_;
};

// Another X client holding a key combination, so that the program's grab of it is refused.
class ForeignGrab {
 public:
  ForeignGrab(KeySym key, unsigned modifiers) : display_(XOpenDisplay(nullptr)), modifiers_(modifiers) {
    if (!display_) return;
    keycode_ = XKeysymToKeycode(display_, key);
    XGrabKey(display_, keycode_, modifiers_, DefaultRootWindow(display_), True, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }
  ~ForeignGrab() {
    if (!display_) return;
    XUngrabKey(display_, keycode_, modifiers_, DefaultRootWindow(display_));
    XCloseDisplay(display_);
  }
  ForeignGrab(const ForeignGrab&) = delete;
  ForeignGrab& operator=(const ForeignGrab&) = delete;
  bool held() const { return display_ != nullptr; }

 private:
  Display* display_;
  KeyCode keycode_ = 0;
  unsigned modifiers_;
};

class SetupScreenProgramTest : public ProgramTest {
 protected:
  void prepare() override {
    compositor_ = std::make_unique<Compositor>();
    ASSERT_TRUE(compositor_->running()) << "xcompmgr did not take over the screen";
    // The speech model that the stored settings name when a download reaches the hub.
    hub_ = std::make_unique<ModelHub>([] { return std::string(state::spelling(app::load_settings().whisper_model)); });
    service_ = std::make_unique<voxalune::testing::AccountServiceProcess>(
        std::vector<std::string>{"--model-hub-url", hub_->base_url()});
    account_ = service_->register_account("Rona Kells", "rona@example.test");
  }
  void configured(app::App& app) override {
    app.api_base_url = service_->base_url();
    app.model_hub_url = hub_->base_url();
  }
  void TearDown() override {
    ProgramTest::TearDown();
    compositor_.reset();
  }

  bool page_true(const std::string& expression) {
    auto result = run_driver(shell(), "main", kControls + "return Boolean(" + expression + ");");
    return result && *result == nlohmann::json(true);
  }
  void page_do(const std::string& statement) {
    auto result = run_driver(shell(), "main", kControls + statement + "; return null;");
    ASSERT_TRUE(result) << statement << ": " << result.error();
  }
  std::string box_text(const std::string& group) {
    auto text = run_driver(shell(), "main", kControls + "return captureBox('" + group + "')?.textContent ?? null;");
    return text && text->is_string() ? text->get<std::string>() : std::string("(no box)");
  }

  void sign_in() { ASSERT_NO_FATAL_FAILURE(sign_in_as(shell(), account_.email, account_.password)); }
  bool main_view() { return page_true("document.querySelector('nav[aria-label=Tabs]')"); }

  // The main window shown and holding the keyboard focus, for keys pressed into the page.
  void focus_main() {
    WebWindow* main = shell().window("main");
    main->show();
    main->focus();
    ASSERT_TRUE(pump_until([&] {
      if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main->gtk_window()))) gdk_window_focus(gdk, GDK_CURRENT_TIME);
      return gtk_window_is_active(main->gtk_window());
    })) << "the main window did not get the focus";
  }
  // The window as it is on the screen once its text is drawn, kept for a look. The screen
  // follows the page a while later: the picture is the first one that differs from the last
  // one kept and (unless something on it moves) stays the same over two shots.
  void keep_shot(const std::string& name, const std::string& drawn_text, bool animated = false) {
    ASSERT_NE(visible_text(shell()).find(drawn_text), std::string::npos) << visible_text(shell());
    auto drawn = run_js(shell(), "main", "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;");
    ASSERT_TRUE(drawn) << drawn.error();
    GtkWidget* view = GTK_WIDGET(shell().window("main")->view());
    const fs::path png = scratch_.path() / name;
    std::string last;
    EXPECT_TRUE(shows(shell(), png, [&](const fs::path& shot) {
      std::string bytes = voxalune::testing::read_file(shot);
      const bool settled = bytes.size() > 2000 && bytes != last_shot_ && (animated || bytes == last);
      last = std::move(bytes);
      gtk_widget_queue_draw(view);
      return settled;
    })) << name << " did not settle";
    last_shot_ = last;
    keep_screenshot(png, name);
  }

  voxalune::testing::TempDir scratch_{"voxalune-settings-page"};
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<ModelHub> hub_;
  std::unique_ptr<voxalune::testing::AccountServiceProcess> service_;
  voxalune::testing::TestAccount account_;
  std::string last_shot_;
};

TEST_F(SetupScreenProgramTest, AFirstStartLeadsThroughTheModelSetupToTheMainView) {
  focus_main();
  sign_in();
  ASSERT_TRUE(wait_for_text(shell(), "Welcome to Voxalune")) << visible_text(shell());
  EXPECT_TRUE(page_true("radio('Crisp').checked && radio('Crisp').closest('label').innerText.includes('Great start')"));
  keep_shot("setup-choose.png", "Set Up Crisp");

  page_do("radio('Deep').click()");
  ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Set Up Deep"); }));
  ASSERT_TRUE(click(shell(), "Set Up Deep"));

  // The model is stored before its download reaches the hub; the page shows the progress.
  ASSERT_TRUE(pump_until([&] { return !hub_->requests().empty(); })) << "no download";
  ASSERT_TRUE(pump_until([&] { return page_true("progress() > 0"); })) << visible_text(shell());
  EXPECT_NE(visible_text(shell()).find("Setting up Deep"), std::string::npos) << visible_text(shell());
  keep_shot("setup-progress.png", "Setting up Deep", true);

  hub_->release();
  ASSERT_TRUE(pump_until([&] { return main_view(); })) << "the main view did not follow: " << visible_text(shell());
  const auto requests = hub_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, state::hub_path(state::WhisperModel::LargeV3));
  EXPECT_EQ(requests[0].second, "LargeV3");
  EXPECT_EQ(fs::file_size(app::model_dir() / "ggml-large-v3.bin"), voxalune::testing::speech_model_bytes().size());
  EXPECT_TRUE(app()->state->lock()->model_loaded);
  EXPECT_EQ(visible_text(shell()).find("Welcome to Voxalune"), std::string::npos);
}

// A model hub that cannot be reached, as for a new user who is offline.
class OfflineSetupProgramTest : public SetupScreenProgramTest {
 protected:
  void prepare() override {
    compositor_ = std::make_unique<Compositor>();
    ASSERT_TRUE(compositor_->running()) << "xcompmgr did not take over the screen";
    service_ = std::make_unique<voxalune::testing::AccountServiceProcess>(
        std::vector<std::string>{"--model-hub-url", std::string(kNoHub)});
    account_ = service_->register_account("Rona Kells", "rona@example.test");
  }
  void configured(app::App& app) override {
    app.api_base_url = service_->base_url();
    app.model_hub_url = kNoHub;
  }
  static constexpr std::string_view kNoHub = "http://127.0.0.1:1";
};

TEST_F(OfflineSetupProgramTest, AFailedDownloadIsShownWithTheWaysOnAndAFilePlacedByHandIsTaken) {
  focus_main();
  sign_in();
  ASSERT_TRUE(wait_for_text(shell(), "Welcome to Voxalune")) << visible_text(shell());
  ASSERT_TRUE(click(shell(), "Set Up Crisp"));
  ASSERT_TRUE(wait_for_text(shell(), "The set-up did not work: ")) << visible_text(shell());
  const std::string shown = visible_text(shell());
  EXPECT_NE(shown.find("127.0.0.1 port 1"), std::string::npos) << shown;
  // One wording of the failure: no part of it said twice.
  const auto from = shown.find("The set-up did not work: ") + std::string_view("The set-up did not work: ").size();
  std::vector<std::string> parts;
  for (std::string rest = shown.substr(from, shown.find('\n', from) - from);;) {
    const auto colon = rest.find(": ");
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 2);
  }
  std::sort(parts.begin(), parts.end());
  EXPECT_TRUE(std::adjacent_find(parts.begin(), parts.end()) == parts.end()) << shown;
  EXPECT_NE(shown.find("Or place the model file ggml-base.en.bin in the models folder"), std::string::npos) << shown;
  keep_shot("setup-failed.png", "The set-up did not work");

  // The file placed by hand under its name, and the same button again.
  fs::create_directories(app::model_dir());
  std::ofstream(app::model_dir() / "ggml-base.en.bin", std::ios::binary) << voxalune::testing::speech_model_bytes();
  ASSERT_TRUE(click(shell(), "Set Up Crisp"));
  ASSERT_TRUE(pump_until([&] { return main_view(); })) << "the main view did not follow: " << visible_text(shell());
  EXPECT_TRUE(app()->state->lock()->model_loaded);
  // The main view does not open on the earlier failure.
  EXPECT_EQ(visible_text(shell()).find("127.0.0.1 port 1"), std::string::npos) << visible_text(shell());
}

// With a speech model in place: the main view follows the sign-in.
class SettingsTabProgramTest : public SetupScreenProgramTest {
 protected:
  void prepare() override {
    SetupScreenProgramTest::prepare();
    fs::create_directories(app::model_dir());
    std::ofstream(app::model_dir() / "ggml-base.en.bin", std::ios::binary) << voxalune::testing::speech_model_bytes();
  }
  void listen(const std::vector<std::string>& events) {
    auto done = record_events(shell(), "main", events);
    ASSERT_TRUE(done) << done.error();
  }
  size_t presses() {
    auto count = run_js(shell(), "main", "return (window.__got ?? []).filter(r => r[0] === 'hotkey-pressed').length;");
    return count ? count->get<size_t>() : 0;
  }
};

TEST_F(SettingsTabProgramTest, ASavedHotkeyIsRegisteredOnTheXServerAndARefusedOneKeepsTheOld) {
  focus_main();
  sign_in();
  ASSERT_TRUE(pump_until([&] { return main_view(); })) << visible_text(shell());
  listen({"hotkey-pressed"});
  ASSERT_TRUE(click(shell(), "Settings"));
  ASSERT_TRUE(wait_for_text(shell(), "Voice Dictation")) << visible_text(shell());
  keep_shot("settings-controls.png", "Recommended: Ctrl+Shift+Space");
  page_do("document.querySelector('[role=switch]').scrollIntoView()");
  keep_shot("settings-controls-lower.png", "Sound Feedback");

  // A new combination pressed into the capture box and saved.
  page_do("captureBox('Voice Dictation').click()");
  ASSERT_EQ(box_text("Voice Dictation"), "Press your combo…Listening…");
  xdotool("key ctrl+alt+k");
  ASSERT_TRUE(pump_until([&] { return box_text("Voice Dictation") == "Ctrl+Alt+KClick to change"; }))
      << box_text("Voice Dictation");
  ASSERT_TRUE(click(shell(), "Save Settings"));
  ASSERT_TRUE(wait_for_text(shell(), "✓ Saved!")) << "no confirmation";
  EXPECT_EQ(app::load_settings().hotkey, "Ctrl+Alt+K");

  // The old combination no longer fires, the new one does.
  xdotool("key ctrl+shift+space");
  xdotool("key ctrl+alt+k");
  ASSERT_TRUE(pump_until([&] { return presses() >= 1; }));
  pump_for(300ms);
  EXPECT_EQ(presses(), 1u);

  // A combination that another X client holds (captured first, then taken): no confirmation,
  // the form keeps it, the old hotkey still works and stays the stored one.
  ASSERT_TRUE(pump_until([&] { return has_button(shell(), "Save Settings"); }));
  page_do("captureBox('Voice Dictation').click()");
  xdotool("key ctrl+alt+j");
  ASSERT_TRUE(pump_until([&] { return box_text("Voice Dictation") == "Ctrl+Alt+JClick to change"; }))
      << box_text("Voice Dictation");
  ForeignGrab grab(XK_j, ControlMask | Mod1Mask);
  ASSERT_TRUE(grab.held());
  voxalune::testing::DebugLogTail debug_log;
  ASSERT_TRUE(click(shell(), "Save Settings"));
  ASSERT_TRUE(pump_until([&] { return debug_log.contains("Unregistered old hotkey: Ctrl+Alt+K"); }));
  pump_for(800ms);  // nothing more may come of it
  EXPECT_TRUE(has_button(shell(), "Save Settings")) << "a refused hotkey was confirmed";
  EXPECT_EQ(box_text("Voice Dictation"), "Ctrl+Alt+JClick to change");
  EXPECT_EQ(app::load_settings().hotkey, "Ctrl+Alt+K");
  xdotool("key ctrl+alt+k");
  ASSERT_TRUE(pump_until([&] { return presses() >= 2; })) << "the old hotkey stopped working";

  ASSERT_TRUE(click(shell(), "Mode"));
  ASSERT_TRUE(pump_until([&] { return page_true("radio('Crisp')?.checked"); }));
  EXPECT_NE(visible_text(shell()).find("✓ Ready"), std::string::npos) << visible_text(shell());
  keep_shot("settings-mode.png", "Pick your transcription quality");
}

}  // namespace
}  // namespace voxalune::shell::testing
