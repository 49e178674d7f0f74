/*
 * Turns accelerator text into a modifier mask plus an X11 keysym, and back into one fixed
 * spelling. parse_accelerator splits the text at each plus sign, tries every piece as a modifier
 * first and then as a key, and stops at the first error. Key lookup goes through letters, digits
 * and numbered keys before the table of named keys. Whatever alias was typed, the result carries
 * the key's primary name, so canonical() output can be parsed again.
 */
#include "hotkeys/accelerator.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace voxalune::hotkeys {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: passing a negative char to tolower is undefined
  // behaviour.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result is a view into the caller's text, so it is valid only as long as that text; all-blank
// input gives an empty view.
std::string_view trim(std::string_view text) {
  const char* spaces = " \t\n\r\f\v";
  auto first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(spaces);
  return text.substr(first, last - first + 1);
}

// Expects a lowercased word. The "cmdorctrl" family means Ctrl here, while plain "cmd" means
// Super.
std::optional<std::uint8_t> modifier_of(const std::string& word) {
  if (word == "ctrl" || word == "control") return kCtrl;
  if (word == "alt" || word == "option") return kAlt;
  if (word == "shift") return kShift;
  if (word == "super" || word == "cmd" || word == "command") return kSuper;
  if (word == "cmdorctrl" || word == "cmdorcontrol" || word == "commandorctrl" || word == "commandorcontrol")
    return kCtrl;
  return std::nullopt;
}

// Unused alias slots are null through aggregate initialization, so the lookup must test each
// pointer before reading it.
struct KeyRow {
  const char* first;  // the name written back
  const char* aliases[4];
  unsigned long keysym;
};

// Named keys; letters, digits, F-keys and keypad digits are handled by pattern below.
const KeyRow kNamedKeys[] = {
    {"`", {"Backquote"}, XK_grave},
    {"\\", {"Backslash"}, XK_backslash},
    {"[", {"BracketLeft"}, XK_bracketleft},
    {"]", {"BracketRight"}, XK_bracketright},
    {",", {"Comma"}, XK_comma},
    {"=", {"Equal"}, XK_equal},
    {"-", {"Minus"}, XK_minus},
    {".", {"Period"}, XK_period},
    {"'", {"Quote"}, XK_apostrophe},
    {";", {"Semicolon"}, XK_semicolon},
    {"/", {"Slash"}, XK_slash},
    {"Space", {}, XK_space},
    {"Enter", {}, XK_Return},
    {"Tab", {}, XK_Tab},
    {"Backspace", {}, XK_BackSpace},
    {"Delete", {}, XK_Delete},
    {"Insert", {}, XK_Insert},
    {"Escape", {"Esc"}, XK_Escape},
    {"CapsLock", {}, XK_Caps_Lock},
    {"Home", {}, XK_Home},
    {"End", {}, XK_End},
    {"PageUp", {}, XK_Page_Up},
    {"PageDown", {}, XK_Page_Down},
    {"Up", {"ArrowUp"}, XK_Up},
    {"Down", {"ArrowDown"}, XK_Down},
    {"Left", {"ArrowLeft"}, XK_Left},
    {"Right", {"ArrowRight"}, XK_Right},
    {"NumLock", {}, XK_Num_Lock},
    {"ScrollLock", {}, XK_Scroll_Lock},
    {"Pause", {"PAUSEBREAK"}, XK_Pause},
    {"PrintScreen", {}, XK_Print},
    {"NumpadAdd", {"NUMPADPLUS", "NUMADD", "NUMPLUS"}, XK_KP_Add},
    {"NumpadSubtract", {"NUMSUBTRACT"}, XK_KP_Subtract},
    {"NumpadMultiply", {"NUMMULTIPLY"}, XK_KP_Multiply},
    {"NumpadDivide", {"NUMDIVIDE"}, XK_KP_Divide},
    {"NumpadDecimal", {"NUMDECIMAL"}, XK_KP_Decimal},
    {"NumpadEqual", {"NUMEQUAL"}, XK_KP_Equal},
    {"NumpadEnter", {"NUMENTER"}, XK_KP_Enter},
    {"AudioVolumeUp", {"VolumeUp"}, XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", {"VolumeDown"}, XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", {"VolumeMute"}, XF86XK_AudioMute},
    {"MediaPlay", {}, XF86XK_AudioPlay},
    {"MediaPause", {}, XF86XK_AudioPause},
    {"MediaPlayPause", {}, XF86XK_AudioPlay},
    {"MediaStop", {}, XF86XK_AudioStop},
    {"MediaTrackNext", {}, XF86XK_AudioNext},
    {"MediaTrackPrev", {"MediaTrackPrevious"}, XF86XK_AudioPrev},
};

// "<prefix><number>" with number in [low, high], compared without letter case.
std::optional<int> numbered(const std::string& name, std::string_view prefix, int low, int high) {
  // The comparison is exact, so callers pass a lowercased name and a lowercase prefix. A bare
  // prefix such as "f" isn't a numbered key, which leaves it to be the letter F.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string_view digits = std::string_view(name).substr(prefix.size());
  // At most two digits keeps the value below 100. A leading zero is refused, so "f01" isn't F1,
  // but the single digit in "numpad0" passes.
  if (digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Returns the primary name and the keysym. Letters are named in upper case but use the lowercase
// keysym: both "c" and "KeyC" give "C" with XK_c, and Shift is carried only by the modifier mask.
std::optional<std::pair<std::string, unsigned long>> key_of(std::string_view piece) {
  const std::string name = lower(piece);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
    return std::pair{std::string(1, static_cast<char>(name[0] - 'a' + 'A')), XK_a + (name[0] - 'a')};
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z')
    return std::pair{std::string(1, static_cast<char>(name[3] - 'a' + 'A')), XK_a + (name[3] - 'a')};
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
    return std::pair{name, XK_0 + (name[0] - '0')};
  if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9')
    return std::pair{std::string(1, name[5]), XK_0 + (name[5] - '0')};
  // Function keysyms are consecutive, so "f5" becomes XK_F1 + 4.
  if (auto n = numbered(name, "f", 1, 24)) return std::pair{"F" + std::to_string(*n), XK_F1 + (*n - 1)};
  // "numpadadd" leaves "add" after the prefix, which is no number, so it falls through to the
  // named table.
  if (auto n = numbered(name, "numpad", 0, 9); n && name.size() == 7)
    return std::pair{"Numpad" + std::to_string(*n), XK_KP_0 + *n};
  if (auto n = numbered(name, "num", 0, 9); n && name.size() == 4)
    return std::pair{"Numpad" + std::to_string(*n), XK_KP_0 + *n};
  // MediaPlay and MediaPlayPause share a keysym but keep their own names. Accelerators using them
  // compare equal, since equality ignores the name, yet print differently.
  for (const auto& row : kNamedKeys) {
    if (lower(row.first) == name) return std::pair{std::string(row.first), row.keysym};
    for (const char* alias : row.aliases)
      if (alias && lower(alias) == name) return std::pair{std::string(row.first), row.keysym};
  }
  return std::nullopt;
}

// Yields one piece more than there are plus signs, empty ones included: "Ctrl++" gives "Ctrl", ""
// and "". The result always has at least one piece.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    auto plus = text.find('+', start);
    pieces.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return pieces;
    start = plus + 1;
  }
}

}  // namespace

// The order comes from these tests and not from the input: "shift+ctrl+a" has mask 5 and prints as
// "Ctrl+Shift+A".
std::string Accelerator::canonical() const {
  std::string out;
  if (modifiers & kCtrl) out += "Ctrl+";
  if (modifiers & kAlt) out += "Alt+";
  if (modifiers & kShift) out += "Shift+";
  if (modifiers & kSuper) out += "Super+";
  return out + key_name;
}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto pieces = split_plus(text);
  if (pieces.size() == 1) {
    // A lone key is taken as written, without trimming.
    if (pieces[0].empty()) return std::unexpected("empty accelerator");
    // Modifiers aren't tried here, so "Ctrl" alone is an unknown key name. " a" fails too,
    // although "Ctrl+ a" is accepted below, where pieces are trimmed.
    auto key = key_of(pieces[0]);
    if (!key) return std::unexpected("unknown key name \"" + std::string(pieces[0]) + "\"");
    return Accelerator{0, key->second, key->first};
  }

  Accelerator accelerator;
  bool have_key = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = trim(pieces[i]);
    // A plus sign is always a separator, so "Ctrl++" ends here and can't mean the plus key.
    if (piece.empty()) return std::unexpected("empty piece in accelerator \"" + std::string(text) + "\"");
    // Checked before the piece is classified, so both "A+Ctrl" and "A+B" are refused with this
    // message.
    if (have_key) return std::unexpected("the key \"" + accelerator.key_name + "\" must be the last piece");
    if (auto modifier = modifier_of(lower(piece))) {
      // Repeated modifiers merge in the mask: "Ctrl+Control+A" equals "Ctrl+A".
      accelerator.modifiers |= *modifier;
      continue;
    }
    auto key = key_of(piece);
    if (!key) return std::unexpected("unknown key name \"" + std::string(piece) + "\"");
    accelerator.key_name = key->first;
    accelerator.keysym = key->second;
    have_key = true;
  }
  // Reached when every piece was a modifier, as in "Ctrl+Shift".
  if (!have_key) return std::unexpected("accelerator \"" + std::string(text) + "\" has no key");
  return accelerator;
}

}  // namespace voxalune::hotkeys
