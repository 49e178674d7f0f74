#pragma once
// Drives a page of the real program as a person would: finds buttons and links by their
// accessible name, fields by their label, reads the text on screen, waits for a text to appear,
// signs in, presses keys, and takes screenshots of a window as the X server shows it, with pixel
// probes.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inject/desktop.h"
#include "lib/persistence.h"
#include "shell/harness.h"
#include "support/compositor.h"

namespace voxalune::shell::testing {

// A compositing manager for the test's display while it lives: the web views' frames reach the
// screen (and so a screenshot) only through one.
using Compositor = voxalune::test::CompositingManager;

// The desktop of a signed-in page test, before the program starts: the secret store unlocked,
// a compositing manager, and a speech model under the default settings' name, so that the main
// view opens without the first-run setup.
inline void prepare_page_desktop(std::unique_ptr<Compositor>& compositor, const std::filesystem::path& speech_model) {
  ASSERT_EQ(std::system("printf '%s' test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null"), 0);
  compositor = std::make_unique<Compositor>();
  ASSERT_TRUE(compositor->running()) << "xcompmgr did not take over the screen";
  std::filesystem::create_directories(app::model_dir());
  std::filesystem::copy_file(speech_model, app::model_dir() / "ggml-base.en.bin",
                             std::filesystem::copy_options::overwrite_existing);
}

// The page-side helpers, defined once per page load: the DOM Testing Library's queries (the same
// library the page's own unit tests use, as window.TestingLibraryDom), and window.__driver on
// top of them. Controls are found as a person finds them: by role and accessible name, fields
// by their label; hidden ones are left out.
inline const std::string& driver_script() {
  static const std::string script = [] {
    std::ifstream in(std::filesystem::path(VOXALUNE_SOURCE_DIR) /
                         "ui/node_modules/@testing-library/dom/dist/@testing-library/dom.umd.min.js",
                     std::ios::binary);
    const std::string library{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return library + R"JS(;
  {
    const dom = window.TestingLibraryDom;
    const exactly = (text, flags) => new RegExp('^' + text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$', flags);
    const inOrder = (a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1);
    const named = (roles, name) => roles.flatMap((role) => dom.queryAllByRole(document.body, role, {name})).sort(inOrder)[0];
    window.__driver = {
      dom,
      // The first control, in the page's order, of the role (or one of the roles) with the
      // accessible name: the exact spelling first, then in any letter case.
      byRole(role, name) {
        const roles = [role].flat();
        return named(roles, exactly(name)) ?? named(roles, exactly(name, 'i'));
      },
      // A button, link or tab.
      find(name) { return window.__driver.byRole(['button', 'link', 'tab'], name); },
      // The field its label (or aria-label) names, in any letter case.
      field(label) { return dom.queryAllByLabelText(document.body, exactly(label.trim(), 'i'))[0]; },
      // React follows the value through the native setter and an input event.
      type(el, text) {
        const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, text);
        el.dispatchEvent(new Event('input', {bubbles: true}));
      },
    };
  }
)JS";
  }();
  return script;
}

// The body of an async function run in the page with the helpers in place (put there once per
// page load: the first call after a load brings them).
inline std::expected<nlohmann::json, std::string> run_driver(Application& app, std::string_view label,
                                                             const std::string& body) {
  static const std::string kMissing = "the page driver is not loaded";
  auto result = run_js(app, label, "if (!window.__driver) return " + nlohmann::json(kMissing).dump() + ";\n" + body);
  if (!result || *result != nlohmann::json(kMissing)) return result;
  return run_js(app, label, driver_script() + body);
}

// Clicks the visible button or link whose accessible name is name; false when there is none.
inline bool click(Application& app, const std::string& name, std::string_view label = "main") {
  auto done = run_driver(app, label, "const el = window.__driver.find(" + nlohmann::json(name).dump() +
                                         "); if (!el || el.disabled) return false; el.click(); return true;");
  return done && *done == true;
}

// Whether a visible, enabled button of that name is there.
inline bool has_button(Application& app, const std::string& name, std::string_view label = "main") {
  auto found = run_driver(app, label, "const el = window.__driver.find(" + nlohmann::json(name).dump() +
                                          "); return !!el && !el.disabled;");
  return found && *found == true;
}

// Types text into the field labelled label (replacing what it held); false when there is none.
inline bool type_into(Application& app, const std::string& field, const std::string& text,
                      std::string_view label = "main") {
  auto done = run_driver(app, label, "const el = window.__driver.field(" + nlohmann::json(field).dump() +
                                         "); if (!el) return false; window.__driver.type(el, " +
                                         nlohmann::json(text).dump() + "); return true;");
  return done && *done == true;
}

// The text a person sees in the page (as rendered: hidden parts left out, styles applied).
inline std::string visible_text(Application& app, std::string_view label = "main") {
  auto text = run_js(app, label, "return document.body.innerText;");
  return text && text->is_string() ? text->get<std::string>() : std::string();
}

// Waits until the page shows the text.
inline bool wait_for_text(Application& app, const std::string& text,
                          std::chrono::milliseconds limit = std::chrono::seconds(30), std::string_view label = "main") {
  return pump_until([&] { return visible_text(app, label).find(text) != std::string::npos; }, limit);
}

// Through the page's sign-in screen, as a person signs in: the e-mail and the password typed
// into their fields, "Sign In" clicked. What the page shows next is the caller's to wait for.
inline void sign_in_as(Application& app, const std::string& email, const std::string& password) {
  ASSERT_TRUE(wait_for_text(app, "Welcome back")) << visible_text(app);
  ASSERT_TRUE(type_into(app, "Email", email));
  ASSERT_TRUE(type_into(app, "Password", password));
  ASSERT_TRUE(click(app, "Sign In"));
}

// Keys (or other input) through xdotool, as from the keyboard; args as on its command line.
inline void xdotool(const std::string& args) {
  auto result = voxalune::test::run_process({"sh", "-c", "xdotool " + args});
  ASSERT_TRUE(result.finished && result.status == 0) << "xdotool " << args << ": " << result.err;
}

// The status pill's text (the header's live region).
inline std::string pill_text(Application& app, std::string_view label = "main") {
  auto text = run_js(app, label, "return document.querySelector('[role=\"status\"]')?.innerText ?? '';");
  return text && text->is_string() ? text->get<std::string>() : std::string();
}

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool near(int R, int G, int B, int tolerance = 6) const {
    return std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance && std::abs(b - B) <= tolerance;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// One pixel of a PNG, through ImageMagick.
inline Rgb png_pixel(const std::filesystem::path& png, int x, int y) {
  const std::string command = "convert '" + png.string() + "' -crop 1x1+" + std::to_string(x) + "+" +
                              std::to_string(y) + " -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:";
  Rgb rgb;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%d %d %d", &rgb.r, &rgb.g, &rgb.b) != 3) rgb = {};
    pclose(pipe);
  }
  return rgb;
}

// The window as the X server shows it (a crop of the whole screen, so that what a compositing
// web view paints is there too), into png; false when the window is not on screen.
inline bool screenshot(Application& app, const std::filesystem::path& png, std::string_view label = "main") {
  WebWindow* window = app.window(label);
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window->gtk_window())) : nullptr;
  if (!gdk || !gdk_window_is_viewable(gdk)) return false;
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                               std::to_string(y);
  const std::string command = "import -window root -crop " + geometry + " +repage '" + png.string() + "'";
  return std::system(command.c_str()) == 0;
}

// Screenshots of the window until looks_right(png) holds. The loop runs between two shots, so
// that the web view's newest frame reaches the screen (a screenshot blocks the loop).
inline bool shows(Application& app, const std::filesystem::path& png,
                  const std::function<bool(const std::filesystem::path&)>& looks_right,
                  std::chrono::milliseconds limit = std::chrono::seconds(45), std::string_view label = "main") {
  const auto deadline = std::chrono::steady_clock::now() + voxalune::testing::hang_limit(limit);
  do {
    pump_for(std::chrono::milliseconds(150));
    if (screenshot(app, png, label) && looks_right(png)) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The centre of the visible control named name, in CSS pixels of the page.
inline std::optional<std::pair<int, int>> centre_of_named(Application& app, const std::string& name,
                                                          std::string_view label = "main") {
  auto rect = run_driver(app, label, "const el = window.__driver.find(" + nlohmann::json(name).dump() +
                                         "); if (!el) return null; const r = el.getBoundingClientRect();"
                                         " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  if (!rect || !rect->is_array()) return std::nullopt;
  return std::pair{(*rect)[0].get<int>(), (*rect)[1].get<int>()};
}

// Keeps a screenshot for a person to look at, under the build's screenshots folder.
inline void keep_screenshot(const std::filesystem::path& png, const std::string& name) {
  const auto kept = std::filesystem::path(VOXALUNE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(kept);
  std::filesystem::copy_file(png, kept / name, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace voxalune::shell::testing
