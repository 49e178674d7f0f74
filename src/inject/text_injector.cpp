#include "inject/text_injector.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>

#include "inject/clipboard.h"
#include "inject/input.h"
#include "inject/x_display.h"
#include "util/log.h"

namespace voxalune::inject {
namespace {

using Result = std::expected<void, std::string>;

auto logger() { return voxalune::log::get("voxalune_lib::inject"); }

// Runs the steps in order up to the first that fails.
Result run_steps(std::initializer_list<std::function<Result()>> steps) {
  for (const auto& step : steps) {
    if (auto done = step(); !done) return done;
  }
  return {};
}

Result type_text(const std::string& text) {
  Result result;
  detail::run_serving_x_events([&] {
    // The input connection.
    auto input = detail::InputConnection::open();
    if (!input) {
      result = std::unexpected(input.error());
      return;
    }
    // The whole text in one call, with the user's held modifiers lifted meanwhile.
    result = run_steps({[&] { return input->lift_modifiers(); },
                        [&] { return input->type(text); },
                        [&] { return input->restore_modifiers(); }});
    // Success is logged; the connection closes as it goes out of scope.
    if (result) logger()->info("Injected text via keyboard typing ({} chars)", text.size());
  });
  return result;
}

Result paste_text(const std::string& text) {
  // The clipboard, holding the text; it is closed last, once the keys have been sent.
  auto clipboard = detail::Clipboard::open();
  if (!clipboard) return std::unexpected(clipboard.error());
  if (auto set = clipboard->set_text(text); !set) return set;

  Result result;
  detail::run_serving_x_events([&] {
    // Time for clipboard managers and the like to see the new content.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The input connection.
    auto input = detail::InputConnection::open();
    if (!input) {
      result = std::unexpected(input.error());
      return;
    }
    // Ctrl+V as three key events; the first failure ends the sequence, and closing the
    // connection releases Control if it is still down.
    result = run_steps({[&] { return input->lift_modifiers(); },
                        [&] { return input->press("Control_L"); },
                        [&] { return input->click("v"); },
                        [&] { return input->release("Control_L"); },
                        [&] { return input->restore_modifiers(); }});
    if (result) logger()->info("Injected text via clipboard paste ({} chars)", text.size());
    // The input connection closes here, the clipboard after it.
  });
  return result;
}

}  // namespace

Result TextInjector::inject(const std::string& text, state::InjectionMode mode) {
  switch (mode) {
    case state::InjectionMode::Type:
      return type_text(text);
    case state::InjectionMode::Clipboard:
      return paste_text(text);
    case state::InjectionMode::CopyOnly:
      break;
  }
  return copy_to_clipboard(text);
}

Result TextInjector::copy_to_clipboard(const std::string& text) {
  auto clipboard = detail::Clipboard::open();
  if (!clipboard) return std::unexpected(clipboard.error());
  if (auto set = clipboard->set_text(text); !set) return set;
  logger()->info("Copied text to clipboard ({} chars)", text.size());
  // Closed as it goes out of scope.
  return {};
}

}  // namespace voxalune::inject
