// Downloads of the pages in the real program: a page's file lands in the download folder under
// its own name, never over an existing file, announced by a desktop notification; a download
// of anything but the page's own content is refused.
#include <gio/gio.h>

#include "net/loopback.h"
#include "shell/downloads.h"
#include "shell/program_fixture.h"
#include "support/temp_dir.h"

namespace voxalune::shell::testing {
namespace {

namespace fs = std::filesystem;

// The text after the last slash or backslash is kept, and control characters are dropped from it,
// so "two\nlines\t.json" becomes "twolines.json". Input that leaves no usable file name, such as
// "/etc/", ".." or an empty text, becomes "download".
TEST(DownloadNames, KeepOnlyTheFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"voxalune-history-2026-03-15.json", "voxalune-history-2026-03-15.json"},
      {"../../.config/autostart/x.desktop", "x.desktop"},
      {"C:\\Users\\me\\notes.txt", "notes.txt"},
      {"/etc/", "download"},
      {"..", "download"},
      {"", "download"},
      {"two\nlines\t.json", "twolines.json"},
  };
  for (const auto& [suggested, saved] : cases) EXPECT_EQ(safe_download_name(suggested), saved) << suggested;
}

// The first free number goes before the extension: with notes.json and notes (1).json taken, the
// result is notes (2).json. A leading dot starts a name, not an extension, so .profile gets its
// number at the end.
TEST(DownloadNames, NumberTheNameOfAnExistingFile) {
  voxalune::testing::TempDir dir("voxalune-downloads");
  EXPECT_EQ(free_download_path(dir.path(), "notes.json"), dir.path() / "notes.json");
  std::ofstream(dir.path() / "notes.json") << "1";
  EXPECT_EQ(free_download_path(dir.path(), "notes.json"), dir.path() / "notes (1).json");
  std::ofstream(dir.path() / "notes (1).json") << "2";
  EXPECT_EQ(free_download_path(dir.path(), "notes.json"), dir.path() / "notes (2).json");
  std::ofstream(dir.path() / ".profile") << "3";
  EXPECT_EQ(free_download_path(dir.path(), ".profile"), dir.path() / ".profile (1)");
  // A link that points nowhere takes its name too: saving there would write where it points.
  fs::create_symlink(dir.path() / "missing" / "target.json", dir.path() / "link.json");
  // fs::exists follows links and would call this name free, so the lookup has to examine the link
  // itself.
  EXPECT_EQ(free_download_path(dir.path(), "link.json"), dir.path() / "link (1).json");
}

TEST(DownloadNames, ASavedFileIsARegularFileDirectlyInTheFolder) {
  voxalune::testing::TempDir root("voxalune-downloads");
  const fs::path folder = root.path() / "Downloads", elsewhere = root.path() / "elsewhere";
  fs::create_directories(folder / "sub");
  fs::create_directories(elsewhere);
  std::ofstream(folder / "saved.json") << "1";
  std::ofstream(folder / "sub" / "deeper.json") << "2";
  std::ofstream(elsewhere / "outside.json") << "3";
  fs::create_symlink(elsewhere / "outside.json", folder / "link.json");
  fs::create_symlink(elsewhere / "written.json", folder / "dangling.json");
  fs::create_directory_symlink(folder, root.path() / "linked-folder");
  // A row holds the folder, the file and the expected answer. The folder may be reached through a
  // link, but the file may not be one, whether its target exists or not. The last row begins with
  // the folder's path as text and still leaves it through "..", so comparing prefixes is not
  // enough.
  const std::vector<std::tuple<fs::path, fs::path, bool>> cases = {
      {folder, folder / "saved.json", true},
      {root.path() / "linked-folder", root.path() / "linked-folder" / "saved.json", true},
      {folder, folder / "sub" / "deeper.json", false},
      {folder, folder / "link.json", false},
      {folder, folder / "dangling.json", false},
      {folder, folder / "never-written.json", false},
      {folder, elsewhere / "outside.json", false},
      {folder, folder / ".." / "elsewhere" / "outside.json", false},
  };
  for (const auto& [dir, file, inside] : cases) EXPECT_EQ(is_saved_in(dir, file), inside) << file;
}

// A desktop notification service on the session bus that keeps what it is asked to show.
class NotificationServer {
 public:
  // Returns once the bus name is owned or ten seconds have passed. GLib delivers the callbacks
  // through the main context, so the wait has to pump it. After a timeout owned() is false, and
  // the tests that wait for a notification assert on it first.
  NotificationServer() {
    // GDBus checks incoming calls against this description, so on_call sees just these three
    // methods with arguments of the declared types. Notify's arguments count from 0, which puts
    // the summary at 3 and the body at 4.
    static const char* kInterface = R"XML(
      <node><interface name="org.freedesktop.Notifications">
        <method name="Notify">
          <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
        </method>
        <method name="GetCapabilities"><arg type="as" direction="out"/></method>
        <method name="CloseNotification"><arg type="u" direction="in"/></method>
      </interface></node>)XML";
    info_ = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // on_bus runs before the name is requested, so the object is registered by the time a client
    // can find the name.
    owner_ = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                            &NotificationServer::on_bus, &NotificationServer::on_name, nullptr, this, nullptr);
    pump_until([&] { return owned_; }, 10s);
  }
  ~NotificationServer() {
    g_bus_unown_name(owner_);
    g_dbus_node_info_unref(info_);
  }
  bool owned() const { return owned_; }
  // "summary: body" of each notification shown.
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  static void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    static const GDBusInterfaceVTable vtable = {&NotificationServer::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", self->info_->interfaces[0], &vtable,
                                      self, nullptr, nullptr);
  }
  static void on_name(GDBusConnection*, const gchar*, gpointer data) { static_cast<NotificationServer*>(data)->owned_ = true; }
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    if (g_str_equal(method, "Notify")) {
      const gchar *summary = nullptr, *body = nullptr;
      // The & in "&s" borrows the text from parameters instead of copying it, so both strings are
      // copied into shown_ before the call returns.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      self->shown_.push_back(std::string(summary) + ": " + body);
      // The id is the count after the push, so the first notification gets 1; the notification
      // protocol does not hand out 0 as an id.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(self->shown_.size())));
    } else if (g_str_equal(method, "GetCapabilities")) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@as ['body'],)"));
    } else {
      // Reached for CloseNotification, which returns no value; the call still needs a reply, or
      // the caller would wait until its timeout.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GDBusNodeInfo* info_ = nullptr;
  guint owner_ = 0;
  bool owned_ = false;
  std::vector<std::string> shown_;
};

// What the History tab's export does: a blob handed to the web view under a file name.
std::string download_script(const std::string& name, const std::string& content) {
  // dump() writes a quoted and escaped JSON string that also works as a JavaScript literal, so
  // newlines and quotes in the content or the name cannot break the script. The closing return
  // means that the text has to run as a function body.
  return "const url = URL.createObjectURL(new Blob([" + json(content).dump() +
         "], {type: 'application/json'}));"
         "const a = document.createElement('a'); a.href = url; a.download = " +
         json(name).dump() +
         ";"
         "document.body.append(a); a.click(); a.remove(); URL.revokeObjectURL(url); return null;";
}

class DownloadsTest : public ProgramTest {
 protected:
  void prepare() override { notifications_ = std::make_unique<NotificationServer>(); }
  void TearDown() override {
    // The base teardown goes first, while the notification service still exists; the service is
    // released after it.
    ProgramTest::TearDown();
    notifications_.reset();
  }
  std::unique_ptr<NotificationServer> notifications_;
};

TEST_F(DownloadsTest, APageFileLandsInTheDownloadFolderUnderItsOwnName) {
  ASSERT_TRUE(notifications_->owned());
  // No user-dirs file on this desktop: the folder is ~/Downloads.
  const fs::path folder = download_dir();
  EXPECT_EQ(folder, fs::path(g_get_home_dir()) / "Downloads");
  const std::string name = "voxalune-history-2026-03-15.json";

  ASSERT_TRUE(run_js(shell(), "main", download_script(name, "[\n  \"first\"\n]")));
  // The click just starts the download; the notification is the sign that the file is written.
  // Waiting for each one before starting the next fixes the order of shown() and of the numbered
  // names.
  ASSERT_TRUE(pump_until([&] { return notifications_->shown().size() == 1; }, 30s)) << "no download finished";
  EXPECT_EQ(voxalune::testing::read_file(folder / name), "[\n  \"first\"\n]");
  EXPECT_EQ(notifications_->shown()[0], "Download saved: " + name);

  // The same name again, and a name with a folder part.
  ASSERT_TRUE(run_js(shell(), "main", download_script(name, "[\"second\"]")));
  ASSERT_TRUE(pump_until([&] { return notifications_->shown().size() == 2; }, 30s));
  ASSERT_TRUE(run_js(shell(), "main", download_script("../../outside.json", "[\"third\"]")));
  ASSERT_TRUE(pump_until([&] { return notifications_->shown().size() == 3; }, 30s));
  EXPECT_EQ(voxalune::testing::read_file(folder / name), "[\n  \"first\"\n]");
  EXPECT_EQ(voxalune::testing::read_file(folder / "voxalune-history-2026-03-15 (1).json"), "[\"second\"]");
  EXPECT_EQ(notifications_->shown()[1], "Download saved: voxalune-history-2026-03-15 (1).json");
  EXPECT_EQ(voxalune::testing::read_file(folder / "outside.json"), "[\"third\"]");
  // From ~/Downloads, "../../" leads to the folder above the home folder, so a path that was
  // followed would have left the file there.
  EXPECT_FALSE(fs::exists(folder.parent_path().parent_path() / "outside.json"));
}

TEST_F(DownloadsTest, ALinkAtTheNameIsNotFollowed) {
  ASSERT_TRUE(notifications_->owned());
  // A link named like the export, pointing where nothing is yet (outside the download folder).
  const fs::path folder = download_dir();
  fs::create_directories(folder);
  voxalune::testing::TempDir elsewhere("voxalune-elsewhere");
  const fs::path target = elsewhere.path() / "autostart.desktop";
  const std::string name = "voxalune-history-2026-03-16.json";
  fs::create_symlink(target, folder / name);

  ASSERT_TRUE(run_js(shell(), "main", download_script(name, "[\"kept\"]")));
  ASSERT_TRUE(pump_until([&] { return notifications_->shown().size() == 1; }, 30s)) << "no download finished";
  // Opening the dangling link for writing would create its target, so an absent target shows that
  // the link was not followed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the history was written where the link points";
  EXPECT_TRUE(fs::is_symlink(folder / name));
  EXPECT_EQ(voxalune::testing::read_file(folder / "voxalune-history-2026-03-16 (1).json"), "[\"kept\"]");
  EXPECT_EQ(notifications_->shown()[0], "Download saved: voxalune-history-2026-03-16 (1).json");
}

TEST_F(DownloadsTest, ADownloadOfSomethingElseIsRefused) {
  // A file offered as a download by a web server.
  voxalune::testing::LoopbackServer server;
  server.server.Get("/offered.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"offered.json\"");
    res.set_content("{}", "application/json");
  });
  server.start();
  const std::string url = server.url("/offered.json");

  WebWindow* main = shell().window("main");
  ASSERT_NE(main, nullptr);
  // The call hands its caller a reference, which adopt takes over, so the object stays valid for
  // the signal calls below.
  auto download = adopt(webkit_web_view_download_uri(main->view(), url.c_str()));
  bool failed = false;
  g_signal_connect(download.get(), "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                   }),
                   &failed);
  // EXPECT rather than ASSERT, so that the disconnect below still runs after a timeout. The
  // handler holds the address of a local variable, and a signal sent after the test returned would
  // write through it.
  EXPECT_TRUE(pump_until([&] { return failed; }, 30s)) << "the download was not refused";
  g_signal_handlers_disconnect_by_data(download.get(), &failed);
  EXPECT_FALSE(fs::exists(download_dir() / "offered.json"));
  EXPECT_TRUE(notifications_->shown().empty());
}

}  // namespace
}  // namespace voxalune::shell::testing
