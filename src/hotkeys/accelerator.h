#pragma once
// Accelerator strings such as "Ctrl+Shift+Space": parsing into a key and a set of modifiers.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace voxalune::hotkeys {

enum Modifier : std::uint8_t { kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier bits
  unsigned long keysym = 0;    // X11 keysym of the main key
  std::string key_name;        // the key's first name in the key table ("A", "Space", "Numpad0", "`")

  bool operator==(const Accelerator& other) const {
    return modifiers == other.modifiers && keysym == other.keysym;
  }
  // Ctrl, Alt, Shift, Super in that order, then the key, joined with "+".
  std::string canonical() const;
};

// Parses an accelerator; the error text says what is wrong with it.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace voxalune::hotkeys
