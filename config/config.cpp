/*
 * Assembles the compiled-in configuration and decides what each window may do. build_context fills
 * the record, package data, icons and permissions in turn, and returns an error text instead if
 * the version does not parse or the icon has the wrong size. The constant lists below become the
 * grants of the two windows in built_in_permissions. Every Permissions query that needs a window's
 * grants looks them up by label through find, and a label without an entry is refused; only events
 * that carry no credential are delivered without a lookup.
 */
#include "config/config.h"

#include <algorithm>
#include <charconv>

namespace voxalune::config {

namespace {

// The default commands of the shell's core services: application information and events.
const std::vector<std::string> kCoreDefaults = {
    "plugin:app|version",   "plugin:app|name",       "plugin:app|identifier", "plugin:event|listen",
    "plugin:event|unlisten", "plugin:event|emit",    "plugin:event|emit_to",
};

// Added to the core defaults for the main window only. Permissions::allows compares whole strings,
// so an entry must match the requested command exactly.
const std::vector<std::string> kMainOnly = {
    "plugin:global-shortcut|register",  "plugin:global-shortcut|unregister",
    "plugin:global-shortcut|is_registered",
    "plugin:notification|notify",       "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
    "plugin:opener|open_url",           "plugin:opener|reveal_item_in_dir",
    "plugin:store|get",                 "plugin:store|load",
    "plugin:store|save",                "plugin:store|set",
    // The two credentials live in the desktop's secret store, reached by the main page only.
    "plugin:secrets|get",               "plugin:secrets|set",
    "plugin:secrets|delete",
};

// What a page that only listens to events needs.
const std::vector<std::string> kListening = {"plugin:event|listen", "plugin:event|unlisten"};

// Events whose payload carries the account token.
const std::vector<std::string_view> kCredentialEvents = {"deep-link-login"};

const std::vector<std::string> kOpenerScope = {"mailto:", "tel:", "http://", "https://"};

// Accepts "0" and "10" but refuses an empty part and "01". from_chars takes no sign or space for
// an unsigned value, reports a number too large for it as an error, and stops at the first other
// character, so "3-rc" fails the end test.
std::optional<unsigned> parse_number(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part.front() == '0')) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, first));
  auto minor = parse_number(text.substr(first + 1, second - first - 1));
  auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return SemVer{*major, *minor, *patch};
}

// The pointer leads into grants_ and is valid only as long as this object keeps that vector
// unchanged. If a label occurred twice, the first entry would win.
const WindowGrants* Permissions::find(std::string_view window) const {
  auto it = std::find_if(grants_.begin(), grants_.end(), [&](const WindowGrants& g) { return g.window == window; });
  return it == grants_.end() ? nullptr : &*it;
}

bool Permissions::allows(std::string_view window, std::string_view command) const {
  const WindowGrants* grants = find(window);
  return grants && std::find(grants->commands.begin(), grants->commands.end(), command) != grants->commands.end();
}

bool Permissions::allows_program_commands(std::string_view window) const {
  const WindowGrants* grants = find(window);
  return grants && grants->program_commands;
}

// An event outside kCredentialEvents reaches any window, even one the table does not name.
// "deep-link-login" reaches main, while overlay is refused because its credential_events flag
// keeps the default false.
bool Permissions::delivers(std::string_view window, std::string_view event) const {
  if (std::find(kCredentialEvents.begin(), kCredentialEvents.end(), event) == kCredentialEvents.end()) return true;
  const WindowGrants* grants = find(window);
  return grants && grants->credential_events;
}

bool Permissions::allows_url(std::string_view window, std::string_view url) const {
  // This check must come first: it succeeds only for a window that find knows, so grants below
  // cannot be null.
  if (!allows(window, "plugin:opener|open_url")) return false;
  const WindowGrants* grants = find(window);
  return std::any_of(grants->url_prefixes.begin(), grants->url_prefixes.end(),
                     [&](const std::string& prefix) { return url.starts_with(prefix); });
}

Permissions built_in_permissions() {
  // The window gets its own copy of the core list, so the insertion below leaves the shared
  // constant as it is.
  WindowGrants main{"main", kCoreDefaults, kOpenerScope, /*program_commands=*/true, /*credential_events=*/true};
  main.commands.insert(main.commands.end(), kMainOnly.begin(), kMainOnly.end());
  // The overlay page only listens: it calls no command of the program's and hears no credential.
  WindowGrants overlay{"overlay", kListening, {}};
  return Permissions({std::move(main), std::move(overlay)});
}

std::expected<Context, std::string> build_context() {
  Context context;

  Record& record = context.record;
  record.product_name = "Voxalune";
  record.version = VOXALUNE_VERSION;
  auto semver = parse_semver(record.version);
  // A version such as "1.4" ends the build of the context here, with the offending text quoted in
  // the message.
  if (!semver) return std::unexpected("invalid version \"" + record.version + "\"");
  record.semver = *semver;
  record.identifier = "com.voxalune.app";
  record.windows.push_back(WindowEntry{.label = "main",
                                       .page = "index.html",
                                       .title = "Voxalune",
                                       .width = 420.0,
                                       .height = 580.0,
                                       .center = true,
                                       .resizable = false,
                                       .visible = true,
                                       .create = true});
  record.tray = TrayEntry{.id = "main-tray", .icon_file = "icons/32x32.png", .icon_as_template = false,
                          .menu_on_left_click = true};
  record.security = Security{.content_security_policy = std::nullopt, .global_page_api = false};
  // The JSON library reads a list of pairs that start with a string as an object, and the
  // innermost braces as an array: deep-link.desktop.schemes becomes ["voxalune"].
  record.services = {{"deep-link", {{"desktop", {{"schemes", {"voxalune"}}}}}}};
  record.bundle_icons = {"icons/32x32.png",      "icons/64x64.png", "icons/128x128.png",
                         "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

  context.package = PackageInfo{.name = "Voxalune",
                                .version = record.version,
                                .authors = "Voxalune",
                                .description = "Voxalune - Cross-platform voice to text",
                                .program_name = "voxalune"};

  Image icon = app_icon();
  // Four bytes per pixel make 4096 bytes. The byte count is checked apart from width and height
  // because the three are independent fields.
  if (icon.width != 32 || icon.height != 32 || icon.rgba.size() != 32u * 32u * 4u)
    return std::unexpected("the window icon is not a 32 x 32 RGBA image");
  // Copied here and moved on the next line; the other order would leave the window with an emptied
  // picture.
  context.default_window_icon = icon;
  context.tray_icon = std::move(icon);

  context.permissions = built_in_permissions();
  return context;
}

}  // namespace voxalune::config
