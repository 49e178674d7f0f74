#pragma once
// The configuration the program carries inside itself: the application record, the package
// information, the window icon and the table of which window may call which of the shell's own
// service commands. Fixed at build time; built once at start-up and never changed.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace voxalune::config {

struct SemVer {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  bool operator==(const SemVer&) const = default;
};

// "MAJOR.MINOR.PATCH" with plain decimal numbers (no leading zeros, no pre-release part).
std::optional<SemVer> parse_semver(std::string_view text);

// A window the shell creates from the configuration when the application starts.
struct WindowEntry {
  std::string label;
  std::string page;  // served from the embedded page files
  std::string title;
  double width = 800;
  double height = 600;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool create = true;  // built before the setup hook runs
};

struct TrayEntry {
  std::string id;
  std::string icon_file;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
};

struct Security {
  std::optional<std::string> content_security_policy;  // none: the pages get no such header
  bool global_page_api = false;  // the pages reach the native side only through the IPC object
};

struct Record {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::vector<WindowEntry> windows;
  std::optional<TrayEntry> tray;
  Security security;
  nlohmann::json services;  // per-service configuration, by service name
  std::vector<std::string> bundle_icons;  // packaging only
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string program_name;
};

// 8-bit RGBA, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The program's picture, `size` pixels square: the window icon and the tray image at 32, the
// installed icon at the desktop's usual sizes.
Image app_icon(int size = 32);

// Which window may call which of the shell's service commands ("plugin:event|listen", ...),
// whether it may call the program's own commands, and whether it hears the events that carry
// a credential. A page that only listens is granted nothing more, so a compromised one cannot
// reach a credential.
struct WindowGrants {
  std::string window;
  std::vector<std::string> commands;
  std::vector<std::string> url_prefixes;  // the link opener's scope: what an opened URL may begin with
  bool program_commands = false;
  bool credential_events = false;
};

class Permissions {
 public:
  explicit Permissions(std::vector<WindowGrants> grants) : grants_(std::move(grants)) {}
  // A window that the table does not name may call nothing.
  bool allows(std::string_view window, std::string_view command) const;
  // The program's own commands (get_status, get_settings, ...).
  bool allows_program_commands(std::string_view window) const;
  // Whether the event reaches the window: an event carrying a credential only reaches a
  // window granted them.
  bool delivers(std::string_view window, std::string_view event) const;
  // For the link opener: the command is granted and the URL begins with one of the window's prefixes.
  bool allows_url(std::string_view window, std::string_view url) const;

 private:
  const WindowGrants* find(std::string_view window) const;
  std::vector<WindowGrants> grants_;
};

Permissions built_in_permissions();

struct Context {
  Record record;
  PackageInfo package;
  std::optional<Image> default_window_icon;
  std::optional<Image> tray_icon;
  Permissions permissions{{}};
};

// Builds the context from the values compiled into the program.
std::expected<Context, std::string> build_context();

}  // namespace voxalune::config
