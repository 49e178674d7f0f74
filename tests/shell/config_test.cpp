// The built-in configuration and the permission tables, and the shell's pure helpers.
#include <gtest/gtest.h>

#include "config/config.h"
#include "shell/application.h"
#include "shell/deep_links.h"
#include "shell/ipc_script.h"
#include "shell/kv_store.h"
#include "shell/secret_store.h"

namespace voxalune {
namespace {

// Pins the values built into the program, so changing one of them means changing it here too.
TEST(Config, RecordValues) {
  auto context = config::build_context();
  ASSERT_TRUE(context) << context.error();
  const config::Record& record = context->record;
  EXPECT_EQ(record.product_name, "Voxalune");
  EXPECT_EQ(record.version, "0.1.0");
  EXPECT_EQ(record.semver, (config::SemVer{0, 1, 0}));
  EXPECT_EQ(record.identifier, "com.voxalune.app");
  // Has to stop the test on failure, since the next line takes the first element.
  ASSERT_EQ(record.windows.size(), 1u);
  const config::WindowEntry& main = record.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Voxalune");
  EXPECT_EQ(main.width, 420.0);
  EXPECT_EQ(main.height, 580.0);
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.resizable);
  EXPECT_TRUE(main.visible);
  ASSERT_TRUE(record.tray);
  EXPECT_EQ(record.tray->id, "main-tray");
  // Both sides are parsed JSON, so spacing and key order play no part.
  EXPECT_EQ(record.services, nlohmann::json::parse(R"({"deep-link": {"desktop": {"schemes": ["voxalune"]}}})"));
  EXPECT_FALSE(record.security.content_security_policy);
  EXPECT_EQ(context->package.description, "Voxalune - Cross-platform voice to text");
  EXPECT_EQ(context->package.program_name, "voxalune");

  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(context->default_window_icon->width, 32u);
  EXPECT_EQ(context->default_window_icon->height, 32u);
  EXPECT_EQ(context->default_window_icon->rgba.size(), 4096u);
  // A picture, not an empty square: opaque inside, clear in the rounded corners, a light mark.
  const auto& rgba = context->default_window_icon->rgba;
  // Pixels lie row by row with four bytes each, and the pointer starts at red, so index 3 is
  // alpha. Pixel (16, 2) begins at byte (2 * 32 + 16) * 4 = 320.
  auto pixel = [&](int x, int y) { return &rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(16, 2)[3], 255);
  int white = 0;
  // Adds one for each fully opaque pixel whose red and green are above 240. More than 40 of the
  // 1024 pixels have to pass, which a plain coloured square would not manage.
  for (int i = 0; i < 32 * 32; ++i) white += rgba[i * 4] > 240 && rgba[i * 4 + 1] > 240 && rgba[i * 4 + 3] == 255;
  EXPECT_GT(white, 40);
}

TEST(Config, SemVer) {
  EXPECT_EQ(config::parse_semver("0.1.0"), (config::SemVer{0, 1, 0}));
  EXPECT_EQ(config::parse_semver("12.0.7"), (config::SemVer{12, 0, 7}));
  // Exactly three plain numbers are accepted. A lone 0 is fine but 01 is not, and a suffix such as
  // -beta is refused although semantic versioning itself permits one.
  for (const char* bad : {"", "0.1", "0.1.0.1", "01.1.0", "a.b.c", "0.1.-1", "0..1", "1.2.3-beta"})
    EXPECT_FALSE(config::parse_semver(bad)) << bad;
}

TEST(Permissions, WindowsAndCommands) {
  config::Permissions permissions = config::built_in_permissions();
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  // The window label and the command decide together: both windows may listen for events, but only
  // main may emit them. Being main is not enough by itself, as deep-link|get_current shows. Labels
  // are compared with case, so "Main" is treated like any unknown window and gets nothing.
  const Case cases[] = {
      {"main", "plugin:event|listen", true},
      {"overlay", "plugin:event|listen", true},
      {"overlay", "plugin:event|unlisten", true},
      {"overlay", "plugin:app|version", false},
      {"overlay", "plugin:event|emit", false},
      {"main", "plugin:event|emit", true},
      {"main", "plugin:opener|open_url", true},
      {"overlay", "plugin:opener|open_url", false},
      {"main", "plugin:global-shortcut|register", true},
      {"overlay", "plugin:global-shortcut|register", false},
      {"main", "plugin:store|set", true},
      {"overlay", "plugin:store|set", false},
      {"main", "plugin:notification|notify", true},
      {"overlay", "plugin:notification|notify", false},
      {"main", "plugin:secrets|get", true},
      {"overlay", "plugin:secrets|get", false},
      {"main", "plugin:deep-link|get_current", false},
      {"elsewhere", "plugin:event|listen", false},
      {"Main", "plugin:event|listen", false},
  };
  for (const Case& c : cases) EXPECT_EQ(permissions.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;

  // The program's own commands are decided apart from the plugin commands: the overlay may listen
  // for events, yet it is refused here.
  EXPECT_TRUE(permissions.allows_program_commands("main"));
  EXPECT_FALSE(permissions.allows_program_commands("overlay"));
  EXPECT_FALSE(permissions.allows_program_commands("elsewhere"));
  // Delivery is filtered for each event as well. The right to listen does not bring the overlay
  // the login link, while status changes do reach it.
  EXPECT_TRUE(permissions.delivers("main", "deep-link-login"));
  EXPECT_FALSE(permissions.delivers("overlay", "deep-link-login"));
  EXPECT_TRUE(permissions.delivers("overlay", "status-changed"));
}

TEST(Permissions, UrlPatterns) {
  config::Permissions permissions = config::built_in_permissions();
  struct Case {
    const char* window;
    const char* url;
    bool allowed;
  };
  // The address has to match from its first character and in lower case, so a leading space or
  // HTTPS in capitals is refused. https:example.com fails because the two slashes are missing. The
  // last case is an address that main may open and the overlay may not.
  const Case cases[] = {
      {"main", "https://example.com/help", true},
      {"main", "http://example.com", true},
      {"main", "mailto:support@example.com", true},
      {"main", "tel:+15550100", true},
      {"main", "file:///etc/passwd", false},
      {"main", "javascript:alert(1)", false},
      {"main", "ftp://example.com/", false},
      {"main", "https:example.com", false},
      {"main", "voxalune://auth?token=x", false},
      {"main", "HTTPS://example.com", false},
      {"main", " https://example.com", false},
      {"main", "", false},
      {"overlay", "https://example.com/help", false},
  };
  for (const Case& c : cases) EXPECT_EQ(permissions.allows_url(c.window, c.url), c.allowed) << c.window << " " << c.url;
}

TEST(Shell, PageUrls) {
  EXPECT_EQ(shell::page_url("index.html"), "voxalune-app://localhost/index.html");
  // A leading slash in the page name is accepted and not doubled.
  EXPECT_EQ(shell::page_url("/overlay.html"), "voxalune-app://localhost/overlay.html");
  EXPECT_TRUE(shell::is_page_url("voxalune-app://localhost/index.html"));
  EXPECT_TRUE(shell::is_page_url("voxalune-app://localhost/"));
  // The slash after the host is part of the check. Without it, localhost.evil would pass as the
  // program's own host, because it begins with the same letters.
  for (const char* other : {"voxalune-app://localhost", "voxalune-app://localhost.evil/x", "voxalune-app://other/x",
                            "http://localhost/index.html", "about:blank", "voxalune://localhost/"})
    EXPECT_FALSE(shell::is_page_url(other)) << other;
}

TEST(Shell, DeepLinkUrls) {
  EXPECT_TRUE(shell::DeepLinkService::is_deep_link("voxalune://auth?token=abc"));
  // The scheme is compared without regard to case and needs only the colon after it, not two
  // slashes. voxalune-app is a different scheme, and the name appearing later in a path does not
  // count.
  EXPECT_TRUE(shell::DeepLinkService::is_deep_link("VoxaLune:x"));
  EXPECT_FALSE(shell::DeepLinkService::is_deep_link("voxalune-app://localhost/"));
  EXPECT_FALSE(shell::DeepLinkService::is_deep_link("file:///tmp/voxalune:x"));

  // URLs that come before the subscription wait for it, in order.
  shell::DeepLinkService links;
  links.deliver("voxalune://one");
  links.deliver("https://not-ours");
  links.deliver("voxalune://two");
  std::vector<std::string> got;
  // Hands over the two waiting links at once; the https address was dropped when it was delivered.
  // From here on a link goes straight to the callback, within the deliver call itself, which is
  // why the list can be compared without waiting.
  links.subscribe([&](const std::string& url) { got.push_back(url); });
  links.deliver("voxalune://three");
  EXPECT_EQ(got, (std::vector<std::string>{"voxalune://one", "voxalune://two", "voxalune://three"}));
}

TEST(Shell, CallbackScriptCarriesAnyJson) {
  // Pasted in unchanged, the quote and parenthesis in the payload would end the call and start
  // another. As JSON the quotes are escaped, so the whole text stays inside one string.
  nlohmann::json arg = {{"event", "x"}, {"payload", "a\u2028b\"); alert(1); (\""}};
  std::string script = shell::run_callback_script(7, arg);
  // The script tests for the bridge object first, so on a page without it the call is skipped and
  // raises no error.
  EXPECT_EQ(script, "window.__VOXALUNE_IPC__ && window.__VOXALUNE_IPC__.runCallback(7, " + arg.dump() + ");");
  // Invalid UTF-8 in a string is replaced by U+FFFD, never thrown on.
  EXPECT_EQ(shell::run_callback_script(1, std::string("bad \xff byte")),
            "window.__VOXALUNE_IPC__ && window.__VOXALUNE_IPC__.runCallback(1, \"bad \xEF\xBF\xBD byte\");");
}

TEST(Shell, StoreNamesAndSecretKeys) {
  for (const char* good : {"store.json", "prefs-1.json", "a_b.c"}) EXPECT_TRUE(shell::KeyValueStore::valid_name(good));
  // Dots are allowed inside a name but not at its start, and both kinds of slash are refused, so a
  // name cannot lead to another folder.
  for (const char* bad : {"", ".hidden", "../x", "a/b", "a\\b", "x y", "..", "/abs"})
    EXPECT_FALSE(shell::KeyValueStore::valid_name(bad)) << bad;
  EXPECT_TRUE(shell::SecretStore::allowed_key("vl:token"));
  EXPECT_TRUE(shell::SecretStore::allowed_key("vl:agent:key"));
  // The vl: prefix alone does not admit a key, and the comparison is exact: one trailing space or
  // a change of case is enough to be refused.
  for (const char* other : {"vl:user_id", "vl:token ", "", "VL:TOKEN"}) EXPECT_FALSE(shell::SecretStore::allowed_key(other));
}

}  // namespace
}  // namespace voxalune
