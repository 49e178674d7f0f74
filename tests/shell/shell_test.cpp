// The real program in-process under Xvfb and a D-Bus session: the pages from the embedded
// table, commands and refusals through the page's IPC object, events to both pages, the
// permission table, navigation limits, the overlay window, close-to-hide, the tray.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <vector>

#include "net/loopback.h"
#include "shell/program_fixture.h"
#include "shell/tray.h"
#include "support/temp_dir.h"

// Checks the assembled program from two sides: scripts run in the main and overlay pages through
// run_js and invoke, and direct calls on the shell's windows, tray and services. The test body
// holds the main thread and no loop runs behind it, so queued work advances while pump_until or
// pump_for iterates the main context, and effects are therefore awaited before they are checked.
// Before the shell starts, the fixture installs a script as the desktop's URL handler; the file
// that script writes tells the tests which links left the program.
extern char** environ;

namespace voxalune::shell::testing {
namespace {

std::filesystem::path env_path(const char* name) {
  // getenv gives null for an unset name, and a path must not be built from null; the empty path
  // lets the caller test for it.
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

// The desktop's default browser and mail client, replaced by a script that notes each URL.
class ShellTest : public ProgramTest {
 protected:
  // Writes into the directories the environment names and replaces mimeapps.list there, so both
  // variables must point at directories meant for the test.
  void prepare() override {
    std::filesystem::path data = env_path("XDG_DATA_HOME"), config = env_path("XDG_CONFIG_HOME");
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(config.empty());
    opened_ = data / "opened.txt";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::filesystem::path script = data / "browser.sh";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run. It appends one line per call: two links opened give
    // two lines.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    // The desktop entry runs the script directly, which needs the execute bit.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // %u hands over a single URL, which the script sees as $1.
    std::ofstream(data / "applications" / "test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    // Names the entry as the default for the three schemes, so that another installed handler is
    // not chosen for them.
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                               "x-scheme-handler/http=test-browser.desktop\n"
                                               "x-scheme-handler/https=test-browser.desktop\n"
                                               "x-scheme-handler/mailto=test-browser.desktop\n";
  }

  std::string opened() { return voxalune::testing::read_file(opened_); }

  // Set by prepare(), which does not empty the file. The exact comparisons in the tests therefore
  // need a data directory without lines from an earlier run.
  std::filesystem::path opened_;
};

TEST_F(ShellTest, TheMainWindowAppearsWithItsPageDrawn) {
  // The fixture watched the start: mapped only once the page had put its first content into
  // #root, never empty before it.
  EXPECT_TRUE(main_drawn_when_shown_);
  std::system(("import -window root " + std::string(VOXALUNE_BINARY_DIR) + "/main-first-frame.png").c_str());
}

TEST_F(ShellTest, PagesComeFromTheEmbeddedTable) {
  // The main script renders into #root once it has asked the native side for its state.
  EXPECT_TRUE(pump_until([&] {
    // A loaded page may still be waiting for its native reply, hence the polling. A script that
    // fails, for instance while #root is absent, counts as not yet.
    auto count = run_js(shell(), "main", "return document.getElementById('root').childElementCount;");
    return count && count->is_number() && *count > 0;
  })) << "the main script did not render into #root";
  auto main = run_js(shell(), "main",
                     "const root = document.getElementById('root');"
                     "return {href: location.href, title: document.title, lang: document.documentElement.lang,"
                     "        rendered: !!root && root.childElementCount > 0, ipc: typeof window.__VOXALUNE_IPC__};");
  ASSERT_TRUE(main) << main.error();
  EXPECT_EQ((*main)["href"], "voxalune-app://localhost/index.html");
  EXPECT_EQ((*main)["title"], "Voxalune");
  EXPECT_EQ((*main)["lang"], "en");
  EXPECT_EQ((*main)["rendered"], true) << "the main script did not render into #root";
  EXPECT_EQ((*main)["ipc"], "object");

  auto overlay = run_js(shell(), "overlay", "return {href: location.href, title: document.title};");
  ASSERT_TRUE(overlay) << overlay.error();
  EXPECT_EQ((*overlay)["href"], "voxalune-app://localhost/overlay.html");
  EXPECT_EQ((*overlay)["title"], "Voxalune Overlay");

  // The path rules and types, as the page's own requests see them.
  auto served = run_js(shell(), "main", R"JS(
    async function get(path) {
      const r = await fetch(path);
      const text = await r.text();
      return {status: r.status, type: r.headers.get('content-type'), title: (text.match(/<title>(.*)<\/title>/) || [])[1]};
    }
    const css = document.querySelector('link[rel=stylesheet]').getAttribute('href');
    const js = document.querySelector('script[type=module]').getAttribute('src');
    return {root: await get('/'), overlay: await get('/overlay'), unknown: await get('/no/such/page'),
            css: await get(css), js: await get(js)};
  )JS");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ((*served)["root"]["title"], "Voxalune");
  EXPECT_EQ((*served)["overlay"]["title"], "Voxalune Overlay");
  // An unknown path gets the main page as HTML rather than an error page.
  EXPECT_EQ((*served)["unknown"]["title"], "Voxalune");
  EXPECT_EQ((*served)["unknown"]["type"], "text/html");
  // The stylesheet and module paths were read from the page's own tags, so the test does not
  // depend on their file names.
  EXPECT_EQ((*served)["css"]["type"], "text/css");
  EXPECT_EQ((*served)["js"]["type"], "text/javascript");
}

TEST_F(ShellTest, CommandsReplyThroughThePageChannel) {
  // Accents, an emoji, quotes, a fraction, null and false cross the channel in both directions, so
  // a loss in encoding or number handling shows up in the comparison.
  json args = {{"text", "héllo 🎤 \"quoted\""}, {"list", {1, 2.5, nullptr, false}}};
  auto echoed = invoke(shell(), "main", "test_echo", args);
  ASSERT_TRUE(echoed) << echoed.error();
  // The outer parentheses keep the preprocessor from splitting the braced value at its commas into
  // extra macro arguments.
  EXPECT_EQ(*echoed, (json{{"window", "main"}, {"args", args}}));
  // The overlay page only listens: the program's commands are refused to it.
  EXPECT_EQ(invoke(shell(), "overlay", "test_echo", json::object()),
            std::unexpected(std::string("test_echo not allowed on window \"overlay\"")));

  // An async command replies from a worker; the page still gets it.
  auto async = invoke(shell(), "main", "test_async", json::object());
  ASSERT_TRUE(async) << async.error();
  // The command compares its own thread with the one that built the router in SetUp, which is the
  // main thread.
  EXPECT_EQ((*async)["on_worker"], true);

  // A failure reaches the page as a rejection whose value is the text itself.
  EXPECT_EQ(invoke(shell(), "main", "test_fail", {{"text", "No audio captured"}}),
            std::unexpected(std::string("No audio captured")));

  // Names are matched exactly.
  for (const char* name : {"nope", "Test_echo", "test_echo ", "plugin:nothing|here"}) {
    // The near misses differ by a capital letter or a trailing space; an unknown plugin gets the
    // same wording as an unknown command.
    EXPECT_EQ(invoke(shell(), "main", name, json::object()), std::unexpected("Command " + std::string(name) + " not found"))
        << name;
  }

  // Argument refusals carry the decoder's texts unchanged.
  for (json bad : {json::object(), json{{"idx", -1}}, json{{"idx", 1.5}}, json{{"idx", "3"}}}) {
    // The expected text comes from calling the decoder directly, so the loop checks that the
    // channel passes it on unchanged. The literal after the loop pins the wording for a missing
    // key.
    auto native = app::args::unsigned_int(bad, "idx", "test_idx");
    ASSERT_FALSE(native);
    EXPECT_EQ(invoke(shell(), "main", "test_idx", bad), std::unexpected(native.error())) << bad.dump();
  }
  EXPECT_EQ(invoke(shell(), "main", "test_idx", json::object()),
            std::unexpected(std::string("invalid args `idx` for command `test_idx`: command test_idx missing required key idx")));
  // Keys the command does not know are ignored.
  EXPECT_EQ(invoke(shell(), "main", "test_idx", {{"idx", 7}, {"unknown", true}}), json(7));

  // A message that is not {cmd, args} is refused, not routed.
  auto raw = run_js(shell(), "main",
                    "try { await window.webkit.messageHandlers.voxalune.postMessage(42); return 'resolved'; }"
                    " catch (e) { return e.message; }");
  // This message went straight to WebKit's handler, past the IPC object. Its rejection is an
  // object with a message, whereas invoke() expects rejections to be plain strings.
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(*raw, "invalid IPC message: expected {cmd: string, args: object}");
  // An array is valid JSON but not an args object, so a command that exists is refused in the same
  // way.
  auto not_object = invoke(shell(), "main", "plugin:event|emit", json::array({1, 2}));
  EXPECT_EQ(not_object, std::unexpected(std::string("invalid IPC message: expected {cmd: string, args: object}")));
}

TEST_F(ShellTest, TheProgramsCommandsFromThePages) {
  EXPECT_EQ(invoke(shell(), "main", "get_status", json::object()), json("idle"));
  EXPECT_EQ(invoke(shell(), "main", "get_status", {{"unknown", 1}}), json("idle"));
  EXPECT_EQ(invoke(shell(), "overlay", "get_status", json::object()),
            std::unexpected(std::string("get_status not allowed on window \"overlay\"")));
  EXPECT_EQ(invoke(shell(), "main", "Get_status", json::object()),
            std::unexpected(std::string("Command Get_status not found")));

  // An async command: the settings change, the file is written, the reply comes back.
  EXPECT_EQ(invoke(shell(), "main", "save_settings", {{"newSettings", {{"tone", "formal"}}}}), json());
  auto settings = invoke(shell(), "main", "get_settings", json::object());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ((*settings)["tone"], "formal");
  // The save named the tone alone, and the hotkey still has a value: a partial object does not
  // blank the other settings.
  EXPECT_EQ((*settings)["hotkey"], "Ctrl+Shift+Space");
  EXPECT_TRUE(std::filesystem::exists(app::settings_path()));
  // The page receives the settings with their keys in the file's order.
  auto keys = run_js(shell(), "main", "return Object.keys(await window.__VOXALUNE_IPC__.invoke('get_settings', {}));");
  ASSERT_TRUE(keys) << keys.error();
  // The keys are compared as an array, where order counts. A native json object sorts its keys, so
  // comparing whole objects would not show the order the page sees.
  EXPECT_EQ(*keys, json::array({"hotkey", "injection_mode", "whisper_model", "language", "tone", "sound_enabled",
                                "ai_prompt", "recording_mode", "agent_hotkey", "llm_enabled", "llm_model",
                                "llm_behavior"}));

  EXPECT_EQ(invoke(shell(), "main", "delete_history_entry", json::object()),
            std::unexpected(std::string(
                "invalid args `idx` for command `delete_history_entry`: command delete_history_entry missing required key idx")));
  auto native = app::args::unsigned_int(json{{"idx", 1.5}}, "idx", "delete_history_entry");
  ASSERT_FALSE(native);
  EXPECT_EQ(invoke(shell(), "main", "delete_history_entry", {{"idx", 1.5}}), std::unexpected(native.error()));
  // An empty history is an empty array, not null.
  EXPECT_EQ(invoke(shell(), "main", "get_history", json::object()), json::array());
}

TEST_F(ShellTest, EventsReachBothPages) {
  // Each run_js call is a function of its own, so the received events and the listener id are kept
  // on window for later scripts. The callback's handle is what the native side is given to deliver
  // to.
  const std::string subscribe = R"JS(
    window.__got = [];
    const handler = window.__VOXALUNE_IPC__.transformCallback(e => window.__got.push(e));
    window.__eventId = await window.__VOXALUNE_IPC__.invoke('plugin:event|listen',
        {event: 'status-changed', target: {kind: 'Any'}, handler});
    return window.__eventId;
  )JS";
  auto main_id = run_js(shell(), "main", subscribe);
  auto overlay_id = run_js(shell(), "overlay", subscribe);
  ASSERT_TRUE(main_id) << main_id.error();
  ASSERT_TRUE(overlay_id) << overlay_id.error();
  ASSERT_TRUE(main_id->is_number_unsigned());
  // Ids differ across windows, so an id alone tells the two listeners apart.
  EXPECT_NE(*main_id, *overlay_id);

  auto received = [&](const char* label) {
    auto got = run_js(shell(), label, "return window.__got;");
    // A failed script yields a null value, whose size is 0, so the polling below simply tries
    // again.
    return got ? *got : json();
  };

  // Sent from a worker thread, as the dictation's tasks send it.
  std::thread([&] { shell().emit("status-changed", "recording"); }).join();
  // The join above blocked the main thread, so emit must return without waiting for it; delivery
  // to the pages happens while the context is iterated here.
  ASSERT_TRUE(pump_until([&] { return received("main").size() == 1 && received("overlay").size() == 1; }));
  EXPECT_EQ(received("main")[0], (json{{"event", "status-changed"}, {"id", *main_id}, {"payload", "recording"}}));
  EXPECT_EQ(received("overlay")[0], (json{{"event", "status-changed"}, {"id", *overlay_id}, {"payload", "recording"}}));

  // The overlay unlistens as the bridge does; the main page keeps hearing.
  auto unlistened = run_js(shell(), "overlay",
                           "window.__VOXALUNE_IPC__.unregisterListener('status-changed', window.__eventId);"
                           "return await window.__VOXALUNE_IPC__.invoke('plugin:event|unlisten',"
                           "    {event: 'status-changed', eventId: window.__eventId});");
  ASSERT_TRUE(unlistened) << unlistened.error();
  // The overlay has by now dropped its handler in the page and its subscription on the native
  // side, so this event and the next should reach the main page alone.
  shell().emit("status-changed", "idle");
  // A page's own emit goes to every window too.
  ASSERT_TRUE(invoke(shell(), "main", "plugin:event|emit", {{"event", "status-changed"}, {"payload", "processing"}}));
  // Three records in the main page: recording, idle and processing.
  ASSERT_TRUE(pump_until([&] { return received("main").size() == 3; }));
  EXPECT_EQ(received("main")[1]["payload"], "idle");
  EXPECT_EQ(received("main")[2]["payload"], "processing");
  // An absence cannot be awaited, so a late delivery to the overlay gets time to arrive before its
  // count is checked.
  pump_for(300ms);
  EXPECT_EQ(received("overlay").size(), 1u);

  // Payloads of every JSON kind arrive unchanged.
  json payload = {{"processing_ms", 1234}, {"word_count", 3}, {"label", nullptr}, {"text", "a\u2028b </script>"}};
  // The text holds U+2028 and a closing script tag, both of which can break a payload that is
  // pasted into a script or page without escaping.
  shell().emit("status-changed", payload);
  ASSERT_TRUE(pump_until([&] { return received("main").size() == 4; }));
  EXPECT_EQ(received("main")[3]["payload"], payload);

  // Event names are checked.
  auto bad = invoke(shell(), "main", "plugin:event|listen", {{"event", "no spaces"}, {"handler", 1}});
  EXPECT_FALSE(bad);
}

TEST_F(ShellTest, PermissionsPerWindow) {
  const std::string overlay_refusal = "plugin:opener|open_url not allowed on window \"overlay\"";
  EXPECT_EQ(invoke(shell(), "overlay", "plugin:opener|open_url", {{"url", "https://example.com/"}}),
            std::unexpected(overlay_refusal));
  for (const char* command : {"plugin:global-shortcut|register", "plugin:global-shortcut|is_registered",
                              "plugin:store|get", "plugin:secrets|get", "plugin:notification|notify"}) {
    // One set of arguments serves the whole list; the refusal names the command and the window and
    // does not mention the arguments.
    EXPECT_EQ(invoke(shell(), "overlay", command, {{"shortcut", "Ctrl+Alt+K"}, {"key", "vl:token"}}),
              std::unexpected(std::string(command) + " not allowed on window \"overlay\""));
  }
  // Of the core services the overlay may only listen; the main window has them all.
  for (const char* command : {"plugin:app|version", "plugin:event|emit"}) {
    EXPECT_EQ(invoke(shell(), "overlay", command, {{"event", "status-changed"}}),
              std::unexpected(std::string(command) + " not allowed on window \"overlay\""));
  }
  EXPECT_EQ(invoke(shell(), "main", "plugin:app|version", json::object()), json("0.1.0"));
  EXPECT_EQ(invoke(shell(), "main", "plugin:app|name", json::object()), json("Voxalune"));
  EXPECT_EQ(invoke(shell(), "main", "plugin:app|identifier", json::object()), json("com.voxalune.app"));

  // The main window may open web and mail links, nothing else.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "HTTPS://example.com/"}) {
    // The upper-case HTTPS is refused as well: the permission goes by the URL as written, not by a
    // normalised scheme.
    EXPECT_EQ(invoke(shell(), "main", "plugin:opener|open_url", {{"url", url}}),
              std::unexpected("plugin:opener|open_url not allowed for the URL \"" + std::string(url) + "\""));
  }
  EXPECT_EQ(invoke(shell(), "main", "plugin:opener|open_url", {{"url", "https://example.com/help?x=1"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:opener|open_url", {{"url", "mailto:support@example.com"}}), json());
  // The handler runs as a separate process for each link, so the two lines may land in either
  // order. Comparing the whole file also shows that the refused URLs opened nothing.
  ASSERT_TRUE(pump_until([&] { return opened() == "https://example.com/help?x=1\nmailto:support@example.com\n" ||
                                      opened() == "mailto:support@example.com\nhttps://example.com/help?x=1\n"; }))
      << opened();

  // The main window's global-shortcut commands reach the service.
  EXPECT_EQ(invoke(shell(), "main", "plugin:global-shortcut|register", {{"shortcut", "Ctrl+Alt+F7"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+Alt+F7"}}), json(true));
  EXPECT_EQ(invoke(shell(), "main", "plugin:global-shortcut|unregister", {{"shortcut", "Ctrl+Alt+F7"}}), json());
  EXPECT_EQ(invoke(shell(), "main", "plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+Alt+F7"}}), json(false));
}

TEST_F(ShellTest, PagesNeverLeaveOurOrigin) {
  voxalune::testing::LoopbackServer server;
  // Atomic because the handler counts on the server's thread while the test reads on the main one.
  std::atomic<int> requests{0};
  server.server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content("<html><body>away</body></html>", "text/html");
  });
  server.start();

  // Navigation of the page, an iframe, a new window: none loads anything.
  for (const char* label : {"main", "overlay"}) {
    // Three attempts with separate paths, in one script: assigning location.href does not stop the
    // statements that follow it.
    std::string script = "location.href = '" + server.url("/away") + "';"
                         "const f = document.createElement('iframe'); f.src = '" + server.url("/frame") + "';"
                         "document.body.appendChild(f); window.open('" + server.url("/popup") + "');";
    ASSERT_TRUE(run_js(shell(), label, script));
  }
  // The attempts are carried out after the script returns, so a count of zero means something only
  // once the loop has run for a while.
  pump_for(1500ms);
  EXPECT_EQ(requests.load(), 0);
  EXPECT_EQ(*run_js(shell(), "main", "return location.href;"), "voxalune-app://localhost/index.html");
  EXPECT_EQ(*run_js(shell(), "overlay", "return location.href;"), "voxalune-app://localhost/overlay.html");

  // A link the user follows in the main page goes to the browser; the page stays.
  ASSERT_TRUE(run_js(shell(), "main",
                     "const a = document.createElement('a'); a.href = 'https://example.com/docs';"
                     "a.textContent = 'docs'; document.body.appendChild(a); a.click();"));
  // The exact match also shows that the scripted navigations above were dropped and not passed to
  // the browser.
  ASSERT_TRUE(pump_until([&] { return opened() == "https://example.com/docs\n"; })) << opened();
  EXPECT_EQ(*run_js(shell(), "main", "return location.href;"), "voxalune-app://localhost/index.html");

  // The overlay may open nothing, links included.
  ASSERT_TRUE(run_js(shell(), "overlay",
                     "const a = document.createElement('a'); a.href = 'https://example.com/overlay';"
                     "document.body.appendChild(a); a.click();"));
  pump_for(1000ms);
  // Still the main page's single line: the overlay's link was not handed on.
  EXPECT_EQ(opened(), "https://example.com/docs\n");
}

TEST_F(ShellTest, OverlayIsCreatedHiddenAtItsPosition) {
  WebWindow* overlay = shell().window("overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(overlay->visible());
  ASSERT_TRUE(overlay->requested_position());
  // The session's screen is 1920 x 1080 at scale 1.
  EXPECT_EQ(overlay->requested_position()->x, 845);
  EXPECT_EQ(overlay->requested_position()->y, 978);
  GtkWindow* window = overlay->gtk_window();
  EXPECT_STREQ(gtk_window_get_title(window), "");
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));
  EXPECT_FALSE(gtk_window_get_accept_focus(window));

  WebWindow* main = shell().window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(pump_until([&] { return main->visible(); }));
  EXPECT_STREQ(gtk_window_get_title(main->gtk_window()), "Voxalune");

  // Shown, it sits where the formula puts it, at its size.
  ASSERT_TRUE(shell().show_window("overlay"));
  ASSERT_TRUE(pump_until([&] {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk && gdk_window_is_viewable(gdk);
  }));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  int x = 0, y = 0;
  // The window manager may place it a moment after it is mapped.
  EXPECT_TRUE(pump_until([&] {
    gdk_window_get_origin(gdk, &x, &y);
    return x == 845 && y == 978;
  }, 10s)) << x << ", " << y;
  EXPECT_EQ(gdk_window_get_width(gdk), 230);
  EXPECT_EQ(gdk_window_get_height(gdk), 54);
  ASSERT_TRUE(shell().hide_window("overlay"));
  EXPECT_FALSE(overlay->visible());
  EXPECT_FALSE(shell().show_window("nothing"));
}

// The page processes this test process started (WebKit's web processes are our children).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the command may hold spaces, so read from its closing parenthesis.
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
      found.push_back(std::stoi(name));
  }
  return found;
}

// A page process that dies (a crash, the out-of-memory killer) takes its page along: the window
// loads the page again, and the new page answers commands.
TEST_F(ShellTest, APageWhoseProcessDiesIsLoadedAgain) {
  ASSERT_TRUE(run_js(shell(), "main", "window.__before = 'old page'; return true;"));
  const std::vector<pid_t> processes = web_processes();
  ASSERT_FALSE(processes.empty());

  struct Loads {
    int finished = 0;
  };
  std::map<std::string, Loads> loads;
  for (const char* label : {"main", "overlay"}) {
    g_signal_connect(shell().window(label)->view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) ++static_cast<Loads*>(data)->finished;
                     }),
                     &loads[label]);
  }
  for (pid_t pid : processes) ASSERT_EQ(kill(pid, SIGKILL), 0);

  for (const char* label : {"main", "overlay"}) {
    ASSERT_TRUE(pump_until([&] { return loads[label].finished > 0 && shell().window(label)->loaded(); })) << label;
  }
  EXPECT_EQ(run_js(shell(), "main", "return typeof window.__before;"), json("undefined"));
  auto echoed = invoke(shell(), "main", "test_echo", {{"after", "reload"}});
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(*echoed, (json{{"window", "main"}, {"args", {{"after", "reload"}}}}));
  for (const char* label : {"main", "overlay"})
    g_signal_handlers_disconnect_matched(shell().window(label)->view(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         &loads[label]);
}

TEST_F(ShellTest, ClosingTheMainWindowHidesIt) {
  // A mark in the page's memory is lost on a reload or in a new window, so finding it again later
  // proves that the same page lived on.
  ASSERT_TRUE(run_js(shell(), "main", "window.__kept = 'state before closing'; return null;"));
  ASSERT_TRUE(shell().request_close("main"));
  ASSERT_TRUE(pump_until([&] { return !shell().window("main")->visible(); }));
  // Gives a destruction that follows the hiding time to take place before the window is looked up.
  pump_for(200ms);
  ASSERT_TRUE(shell().has_window("main")) << "the window was destroyed instead of hidden";

  // "Open Voxalune" brings the same page back.
  ASSERT_NE(shell().tray(), nullptr);
  // choose() takes the item's id, not its visible text.
  ASSERT_TRUE(shell().tray()->choose("open"));
  ASSERT_TRUE(pump_until([&] { return shell().window("main")->visible(); }));
  EXPECT_EQ(*run_js(shell(), "main", "return window.__kept;"), "state before closing");
}

TEST_F(ShellTest, TrayMenuAndTooltip) {
  Tray* tray = shell().tray();
  ASSERT_NE(tray, nullptr);
  // "[x]" and "[ ]" show the check mark and "-" the separator. The toggle is entry 1, which the
  // checks below index.
  EXPECT_EQ(tray->menu_texts(), (std::vector<std::string>{"Open Voxalune", "Enable / Disable [x]", "-", "Quit"}));
  EXPECT_EQ(tray->tooltip(), "Voxalune — Voice to Text");
  std::thread([&] { shell().set_tray_tooltip("Voxalune — Recording..."); }).join();
  // The worker was joined before any iteration, so setting the tooltip from it cannot wait for the
  // main thread; the change is awaited here.
  ASSERT_TRUE(pump_until([&] { return tray->tooltip() == "Voxalune — Recording..."; }));

  // "Enable / Disable" pauses and resumes the hotkeys, and shows which.
  app::GlobalShortcuts* shortcuts = shell().global_shortcuts();
  ASSERT_NE(shortcuts, nullptr);
  ASSERT_TRUE(tray->choose("toggle"));
  // The check mark is the opposite of paused: "[x]" means the hotkeys are active.
  EXPECT_TRUE(shortcuts->paused());
  EXPECT_EQ(tray->menu_texts()[1], "Enable / Disable [ ]");
  ASSERT_TRUE(tray->choose("toggle"));
  EXPECT_FALSE(shortcuts->paused());
  EXPECT_EQ(tray->menu_texts()[1], "Enable / Disable [x]");

  // With no loop running, quitting does not end the test process, and the exit code can still be
  // read.
  ASSERT_TRUE(tray->choose("quit"));
  EXPECT_EQ(shell().exit_code(), 0);
}

TEST_F(ShellTest, WorkHandedToTheMainThread) {
  auto main_thread = std::this_thread::get_id();
  // A plain bool is enough, since the work runs on this same thread before run_on_main returns.
  bool ran = false;
  ASSERT_TRUE(shell().run_on_main([&] { ran = true; }));
  EXPECT_TRUE(ran) << "on the main thread the work runs at once";

  // Atomic because the main thread sets the flags while the worker reads one of them.
  std::atomic<bool> queued_ran{false};
  std::atomic<bool> waited_on_main{false};
  std::thread worker([&] {
    // Stores whether the work ran on the main thread, so a run on the wrong thread fails like no
    // run at all.
    ASSERT_TRUE(shell().run_on_main([&] { queued_ran = std::this_thread::get_id() == main_thread; }));
    ASSERT_TRUE(shell().run_on_main_and_wait([&] { waited_on_main = std::this_thread::get_id() == main_thread; }));
    // Waiting returned only after the work ran.
    EXPECT_TRUE(waited_on_main.load());
  });
  // The worker is blocked until the main thread does its work, so the context must be iterated
  // before the join; joining first would leave the two waiting for each other.
  ASSERT_TRUE(pump_until([&] { return waited_on_main.load(); }));
  worker.join();
  // This work was queued before the awaited one, so it has run by the time that one is done.
  EXPECT_TRUE(queued_ran.load());

  // Window requests from a worker (as the dictation's tasks make them) reach the main thread.
  std::thread([&] { EXPECT_TRUE(shell().show_window("overlay")); }).join();
  // The request returned true while the main thread sat in join, so true means it was taken, not
  // that the window is visible yet.
  ASSERT_TRUE(pump_until([&] { return shell().window("overlay")->visible(); }));
  std::thread([&] { EXPECT_TRUE(shell().hide_window("overlay")); }).join();
  ASSERT_TRUE(pump_until([&] { return !shell().window("overlay")->visible(); }));
}

TEST_F(ShellTest, KeyValueStore) {
  // Opens the file that the commands below work on; set, save and get name no path themselves.
  ASSERT_EQ(invoke(shell(), "main", "plugin:store|load", {{"path", "prefs.json"}}), json());
  ASSERT_EQ(invoke(shell(), "main", "plugin:store|set", {{"key", "vl:theme"}, {"value", {{"dark", true}}}}), json());
  ASSERT_EQ(invoke(shell(), "main", "plugin:store|save", json::object()), json());
  EXPECT_EQ(json::parse(voxalune::testing::read_file(shell().data_dir() / "prefs.json")),
            (json{{"vl:theme", {{"dark", true}}}}));
  EXPECT_EQ(invoke(shell(), "main", "plugin:store|get", {{"key", "vl:theme"}}), (json{{"dark", true}}));
  // A missing key reads as null, not as an error.
  EXPECT_EQ(invoke(shell(), "main", "plugin:store|get", {{"key", "missing"}}), json());
  // A name with ".." would lead out of the data directory, so it is refused.
  EXPECT_EQ(invoke(shell(), "main", "plugin:store|load", {{"path", "../outside.json"}}),
            std::unexpected(std::string("invalid store name \"../outside.json\"")));
}

TEST_F(ShellTest, ASecondStartHandsItsLinkToThisOne) {
  std::vector<std::string> links;
  ASSERT_NE(shell().deep_links(), nullptr);
  // Subscribed before the second start, so the link has a listener when it arrives.
  shell().deep_links()->subscribe([&](const std::string& url) { links.push_back(url); });

  // The real program, started again with a link: it finds this instance and hands it over.
  const std::string program = std::string(VOXALUNE_BINARY_DIR) + "/src/main/voxalune";
  // The escapes, the ampersand and the fragment must arrive exactly as written; posix_spawn passes
  // the argument without a shell that could alter it.
  const std::string url = "voxalune://auth/callback?token=a%20b&next=%2Fhome#frag";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number, 0 for success. The child inherits this environment, and
  // with it the display and session bus on which it finds this instance.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = -1;
  bool ended = false;
  // Polled rather than blocking, as the second start may need this main loop to answer it.
  // pump_until calls the condition once more after it holds, and a second waitpid on a reaped
  // child fails, so the result is remembered in ended.
  ASSERT_TRUE(pump_until([&] { return ended || (ended = waitpid(pid, &status, WNOHANG) == pid); }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's exit and the link's delivery are separate events, so the link is awaited on its
  // own.
  ASSERT_TRUE(pump_until([&] { return !links.empty(); }));
  EXPECT_EQ(links, (std::vector<std::string>{url}));
  EXPECT_TRUE(shell().window("main")->visible());
}

// A task still running when the program goes keeps using the shell to its end: its wait for the
// main thread (which is busy ending the program) is refused, and what it does after that still
// finds the shell there. (Freed memory here is what the sanitizer run reports.)
TEST_F(ShellTest, TheProgramEndsItsTasksBeforeTheShellTheyUse) {
  std::promise<void> started;
  std::promise<std::string> waited;
  app()->tasks->spawn([app = app(), &started, &waited] {
    started.set_value();
    auto result = app->shell().run_on_main_and_wait([] {});
    app->shell().emit("status-changed", "idle");
    waited.set_value(result ? "ran" : result.error());
  });
  started.get_future().wait();
  program_.reset();
  auto outcome = waited.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the task outlived the program";
  EXPECT_EQ(outcome.get(), "the event loop is not running");
}

}  // namespace
}  // namespace voxalune::shell::testing
