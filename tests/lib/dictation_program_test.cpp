// A dictation through the real program, in this process under Xvfb: the registered hotkey
// pressed with xdotool, the commands called from the main page, the ALSA capture path fed in
// real time, a synthetic speech model, the overlay drawn by the compositing manager, and the
// text typed into a focused window of the test.
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inject/desktop.h"
#include "lib/dictation.h"
#include "lib/paced_microphone.h"
#include "shell/program_fixture.h"
#include "ui/page_driver.h"
#include "shell/tray.h"
#include "state/json.h"
#include "support/compositor.h"
#include "support/temp_dir.h"

extern char** environ;

namespace voxalune::shell::testing {
namespace {

namespace fs = std::filesystem;

// A toplevel of a plain colour with a focused text entry in its top part: the overlay shows
// above its lower part, where the transparency lets the colour through.
class Backdrop {
 public:
  static constexpr int kX = 600, kY = 880, kWidth = 720, kHeight = 200;
  Backdrop() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    gtk_window_move(GTK_WINDOW(window_), kX, kY);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    entry_ = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(box), entry_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: rgb(40, 120, 200); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show_all(window_);
    pump_until([&] {
      GdkWindow* gdk = gtk_widget_get_window(window_);
      return gdk && gdk_window_is_viewable(gdk);
    });
    gtk_widget_grab_focus(entry_);
    gdk_window_focus(gtk_widget_get_window(window_), GDK_CURRENT_TIME);
    focused_ = pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window_)) && gtk_widget_has_focus(entry_); });
  }
  ~Backdrop() { gtk_widget_destroy(window_); }
  bool focused() const { return focused_; }
  std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
  bool focused_ = false;
};

class DictationProgramTest : public ProgramTest {
 protected:
  void prepare() override {
    // The microphone hears jfk.mp3, in real time, from the start of every capture.
    auto clip = test::jfk_clip(scratch_.path());
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not decode jfk.mp3";
    microphone_ = std::make_unique<test::PacedMicrophone>(scratch_.path(), std::move(clip));

    // The speech model the default settings select, and an agent hotkey.
    fs::create_directories(app::model_dir());
    fs::copy_file(fs::path(VOXALUNE_TEST_MODELS) / "ggml-test.en.bin", app::model_dir() / "ggml-base.en.bin",
                  fs::copy_options::overwrite_existing);
    state::Settings settings;
    settings.agent_hotkey = "Ctrl+Alt+A";
    app::persist_settings(settings);

    // A compositing manager, so that the overlay's transparent parts show what lies below.
    compositor_ = std::make_unique<test::CompositingManager>();
    ASSERT_TRUE(compositor_->running()) << "xcompmgr did not take over the screen";
  }

  void TearDown() override {
    ProgramTest::TearDown();
    microphone_.reset();
    compositor_.reset();
  }

  void listen(const char* label, const std::vector<std::string>& events) {
    auto done = record_events(shell(), label, events);
    ASSERT_TRUE(done) << done.error();
  }
  json got(const char* label) { return recorded_events(shell(), label); }
  // The records of one event, in order.
  json got(const char* label, const std::string& event) {
    json out = json::array();
    for (const auto& record : got(label))
      if (record[0] == event) out.push_back(record[1]);
    return out;
  }
  void hold(std::chrono::milliseconds span) { pump_for(span); }
  std::string overlay_pill() {
    auto kind = run_js(shell(), "overlay", "return document.querySelector('[data-pill]')?.dataset.pill ?? 'none';");
    return kind ? kind->get<std::string>() : "?";
  }

  voxalune::testing::TempDir scratch_{"voxalune-dictation"};
  std::unique_ptr<test::PacedMicrophone> microphone_;
  std::unique_ptr<test::CompositingManager> compositor_;
};

TEST_F(DictationProgramTest, HotkeysReachThePagesOncePerHoldAndFollowTheirUpdates) {
  listen("main", {"hotkey-pressed", "hotkey-released", "agent-hotkey-pressed", "agent-hotkey-released"});
  const json press_release = json::array({json::array({"hotkey-pressed", nullptr}), json::array({"hotkey-released", nullptr})});

  // Held past the server's auto-repeat: one press, one release.
  xdotool("keydown ctrl+shift+space");
  hold(1200ms);
  xdotool("keyup space");
  xdotool("keyup ctrl+shift");
  ASSERT_TRUE(pump_until([&] { return got("main").size() >= 2; }));
  pump_for(300ms);
  EXPECT_EQ(got("main"), press_release);

  // The agent hotkey from the settings file.
  xdotool("key ctrl+alt+a");
  ASSERT_TRUE(pump_until([&] { return got("main").size() >= 4; }));
  EXPECT_EQ(got("main", "agent-hotkey-pressed").size(), 1u);
  EXPECT_EQ(got("main", "agent-hotkey-released").size(), 1u);

  // A new dictation hotkey from the page: the old combination goes quiet.
  ASSERT_EQ(invoke(shell(), "main", "update_hotkey", {{"newHotkey", "Ctrl+Alt+D"}, {"oldHotkey", "Ctrl+Shift+Space"}}),
            json(nullptr));
  xdotool("key ctrl+shift+space");
  xdotool("key ctrl+alt+d");
  ASSERT_TRUE(pump_until([&] { return got("main").size() >= 6; }));
  // A refused one (the agent's combination) leaves the current one working.
  auto refused = invoke(shell(), "main", "update_hotkey", {{"newHotkey", "Ctrl+Alt+A"}, {"oldHotkey", "Ctrl+Alt+D"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Failed to register hotkey 'Ctrl+Alt+A': ", 0), 0u) << refused.error();
  xdotool("key ctrl+alt+d");
  ASSERT_TRUE(pump_until([&] { return got("main").size() >= 8; }));
  pump_for(300ms);
  EXPECT_EQ(got("main", "hotkey-pressed").size(), 3u);
  EXPECT_EQ(got("main", "hotkey-released").size(), 3u);
  EXPECT_EQ(app::load_settings().hotkey, "Ctrl+Alt+D");

  // The tray's "Enable / Disable" silences both.
  ASSERT_TRUE(shell().tray()->choose("toggle"));
  xdotool("key ctrl+alt+d");
  xdotool("key ctrl+alt+a");
  pump_for(500ms);
  EXPECT_EQ(got("main").size(), 8u);
}

TEST_F(DictationProgramTest, DictationFromTheHotkeyToTheFocusedWindow) {
  Backdrop backdrop;
  ASSERT_TRUE(backdrop.focused());
  ASSERT_TRUE(app()->state->lock()->model_loaded);
  // The main page drives the stop: wait until it hears the status and the hotkey.
  WebWindow* main_window = shell().window("main");
  ASSERT_TRUE(pump_until([&] {
    return main_window->listener_count("status-changed") > 0 && main_window->listener_count("hotkey-released") > 0;
  })) << "the main page never subscribed";
  listen("overlay", {"audio-level"});

  // The overlay page hears the events before the dictation begins.
  shell().emit("status-changed", "processing");
  // (sent until it is drawn: the page subscribes a moment after it has loaded)
  ASSERT_TRUE(pump_until([&] {
    shell().emit("status-changed", "processing");
    return overlay_pill() == "processing";
  }));
  shell().emit("status-changed", "idle");
  ASSERT_TRUE(pump_until([&] { return overlay_pill() == "none"; }));
  listen("main", {"hotkey-pressed", "hotkey-released", "status-changed", "transcript-ready", "transcript-stats"});

  // Hold: the page starts on the press ...
  xdotool("keydown ctrl+shift+space");
  ASSERT_TRUE(pump_until([&] { return got("main", "hotkey-pressed").size() == 1; }));
  ASSERT_EQ(invoke(shell(), "main", "start_recording", json::object()), json(nullptr));
  WebWindow* overlay = shell().window("overlay");
  ASSERT_TRUE(pump_until([&] { return overlay->visible() && overlay_pill() == "recording"; }));
  EXPECT_EQ(shell().tray()->tooltip(), "Voxalune — Recording...");

  // ... the levels move the bars ...
  ASSERT_TRUE(pump_until([&] { return got("overlay", "audio-level").size() >= 20; }));
  auto tallest = run_js(shell(), "overlay",
                        "return Math.max(...[...document.querySelectorAll('.level-bar')].map(b => parseFloat(b.style.height)));");
  ASSERT_TRUE(tallest);
  EXPECT_GT(tallest->get<double>(), 7.62 + 0.5) << "the bars stayed at rest";

  // ... as the compositing manager shows it (the first frame of a window just shown takes a
  // moment to reach the screen).
  const fs::path shot = scratch_.path() / "screen.png";
  const int ox = 845, oy = 978;  // the overlay's corner on a 1920 x 1080 screen
  Rgb corner, centre;
  ASSERT_TRUE(pump_until(
      [&] {
        auto imported = test::run_process({"import", "-window", "root", shot.string()});
        if (!imported.finished || imported.status != 0) return false;
        corner = png_pixel(shot, ox + 1, oy + 1);
        centre = png_pixel(shot, ox + 115, oy + 27);
        return centre.r >= 0 && centre.r + centre.g + centre.b < 120;
      },
      30s))
      << "the pill never reached the screen";
  // Kept for a look: the screen and the overlay's surroundings.
  const fs::path kept = fs::path(VOXALUNE_BINARY_DIR) / "screenshots";
  fs::create_directories(kept);
  test::run_process({"convert", shot.string(), "-crop", "250x74+835+968", "+repage", (scratch_.path() / "crop.png").string()});
  fs::copy_file(shot, kept / "overlay-recording.png", fs::copy_options::overwrite_existing);
  fs::copy_file(scratch_.path() / "crop.png", kept / "overlay-recording-crop.png", fs::copy_options::overwrite_existing);
  // Outside the pill the backdrop shows through (rgb(40, 120, 200), a little shaded by the glow).
  EXPECT_GT(corner.b, 150) << corner.r << "," << corner.g << "," << corner.b;
  EXPECT_GT(corner.b - corner.r, 100) << corner.r << "," << corner.g << "," << corner.b;

  // Release: the main page sees the recording and stops it itself (Hold mode); the text is
  // typed where the focus is.
  xdotool("keyup space");
  xdotool("keyup ctrl+shift");
  ASSERT_TRUE(pump_until([&] { return got("main", "hotkey-released").size() == 1; }));
  ASSERT_TRUE(pump_until([&] { return got("main", "transcript-ready").size() == 1; }, 60s));
  ASSERT_TRUE(got("main", "transcript-ready")[0].is_string());
  const std::string final_text = got("main", "transcript-ready")[0].get<std::string>();
  EXPECT_FALSE(final_text.empty());

  ASSERT_TRUE(pump_until([&] { return backdrop.text() == final_text; }, 30s)) << "typed: " << backdrop.text();
  ASSERT_TRUE(pump_until([&] { return got("main", "transcript-stats").size() == 1; }));
  EXPECT_EQ(got("main", "status-changed"), (json{"recording", "processing", "idle"}));
  EXPECT_EQ(got("main", "transcript-ready"), json{final_text});
  const json stats = got("main", "transcript-stats")[0];
  EXPECT_EQ(stats["word_count"], app::word_count(final_text));
  EXPECT_TRUE(stats["processing_ms"].is_number_unsigned());
  ASSERT_TRUE(pump_until([&] { return !overlay->visible(); }));
  EXPECT_EQ(shell().tray()->tooltip(), "Voxalune — Voice to Text");

  // The history file holds the dictation.
  const auto history = app::load_history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, final_text);
  EXPECT_EQ(history[0].processing_ms, stats["processing_ms"].get<std::uint64_t>());
  EXPECT_EQ(invoke(shell(), "main", "get_status", json::object()), json("idle"));
}

}  // namespace
}  // namespace voxalune::shell::testing
