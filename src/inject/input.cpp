#include "inject/input.h"

#include <X11/Xlib.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <unordered_set>
#include <vector>

extern "C" {
#include <xdo.h>
}

#include "inject/spare_keys.h"
#include "inject/x_display.h"
#include "util/handle.h"

namespace voxalune::inject::detail {
namespace {

// Between keystrokes; xdo spends it on each key's press and release. Receivers must keep up
// with it, and when xdo remaps a key for a character, much shorter delays corrupt it.
constexpr useconds_t kKeystrokeDelay = 12000;

// Characters that are on no key reach the focused window through spare keycodes. xdo can remap
// one spare key itself for each such character, but then the receiver has about 3 ms to read
// the key before its mapping is taken back, and under load characters went missing. So we
// bind them for a whole run of typing, and take them back only after the receiver has had
// the time to read the last key (SpareKeys), without waiting for that here.

using XdoPtr = Handle<xdo_t, xdo_free>;

// xdo decodes the text with mbrtowc, which follows the thread's LC_CTYPE; the process may
// well run in the "C" locale, so decode as UTF-8 for the length of the call.
class Utf8Ctype {
 public:
  Utf8Ctype() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~Utf8Ctype() {
    if (locale_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  Utf8Ctype(const Utf8Ctype&) = delete;
  Utf8Ctype& operator=(const Utf8Ctype&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

bool is_printable(wchar_t c) { return c >= 0x20 && (c < 0x7f || c > 0x9f); }

// The keysym of a printable character: Latin-1 keysyms are the code points themselves.
KeySym keysym_for(wchar_t c) {
  if (c < 0x100) return static_cast<KeySym>(c);
  return 0x01000000 | static_cast<KeySym>(c);
}

// A stretch of the text, and the characters in it that must be bound to spare keys first. The
// text is typed in pieces, each ending with the last key of one such character, so that the
// time of that last key is known.
struct Run {
  std::string text;
  std::vector<KeySym> unbound;
  struct Piece {
    std::size_t end = 0;  // in text
    KeySym last = NoSymbol;  // the character whose last key ends the piece, if any
  };
  std::vector<Piece> pieces;
};

// Cuts the run after the last occurrence of each bound character.
void cut_pieces(Run& run) {
  std::vector<std::pair<std::size_t, KeySym>> ends;  // byte after the character, its keysym
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < run.text.size()) {
    wchar_t c = 0;
    const std::size_t length = std::mbrtowc(&c, run.text.c_str() + at, run.text.size() - at, &state);
    at += length;  // the text was decoded once already
    const KeySym sym = is_printable(c) ? keysym_for(c) : NoSymbol;
    if (std::find(run.unbound.begin(), run.unbound.end(), sym) == run.unbound.end()) continue;
    std::erase_if(ends, [&](const auto& end) { return end.second == sym; });
    ends.emplace_back(at, sym);
  }
  std::sort(ends.begin(), ends.end());
  for (const auto& [end, sym] : ends) run.pieces.push_back({end, sym});
  if (run.pieces.empty() || run.pieces.back().end != run.text.size()) run.pieces.push_back({run.text.size(), NoSymbol});
}

// Cuts the text into runs that each need at most `spare` characters bound (one run if nothing
// can be bound). Decoding follows the same rules as xdo's own.
// The keycodes lent to characters are not counted as the keyboard's: they may be emptied at any time.
std::expected<std::vector<Run>, std::string> plan_runs(const std::string& text, const xdo_t* xdo,
                                                       const SpareKeys* spare_keys) {
  const std::size_t spare = spare_keys ? spare_keys->capacity() : 0;
  std::unordered_set<wchar_t> on_keyboard;
  for (int i = 0; i < xdo->charcodes_len; ++i) {
    if (!spare_keys || !spare_keys->is_spare(xdo->charcodes[i].code)) on_keyboard.insert(xdo->charcodes[i].key);
  }
  std::vector<Run> runs(1);
  std::unordered_set<wchar_t> bound;  // in the current run
  std::mbstate_t state{};
  const char* at = text.c_str();
  const char* end = at + std::strlen(at);
  while (at < end) {
    wchar_t c = 0;
    const std::size_t length = std::mbrtowc(&c, at, static_cast<std::size_t>(end - at), &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
      return std::unexpected("Could not type the text: it is not valid UTF-8");
    }
    if (spare > 0 && is_printable(c) && !on_keyboard.contains(c) && !bound.contains(c)) {
      if (bound.size() == spare) {
        runs.emplace_back();
        bound.clear();
      }
      bound.insert(c);
      runs.back().unbound.push_back(keysym_for(c));
    }
    runs.back().text.append(at, length);
    at += length;
  }
  for (Run& run : runs) cut_pieces(run);
  return runs;
}

// libxdo skips a key name that X does not know and reports success: check the name first.
bool is_key_name(const std::string& key) { return XStringToKeysym(key.c_str()) != NoSymbol; }

}  // namespace

struct InputConnection::Impl {
  XdoPtr xdo;
  Handle<charcodemap_t, std::free> lifted;
  int lifted_count = 0;
  std::vector<std::string> held;  // pressed through press() and not released yet

  ~Impl() {
    for (auto key = held.rbegin(); key != held.rend(); ++key) {
      xdo_send_keysequence_window_up(xdo.get(), CURRENTWINDOW, key->c_str(), kKeystrokeDelay);
    }
    if (lifted) xdo_set_active_modifiers(xdo.get(), CURRENTWINDOW, lifted.get(), lifted_count);
  }
};

InputConnection::InputConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InputConnection::InputConnection(InputConnection&&) noexcept = default;
InputConnection& InputConnection::operator=(InputConnection&&) noexcept = default;
InputConnection::~InputConnection() = default;

std::expected<InputConnection, std::string> InputConnection::open() {
  // Opened here rather than by xdo_new, which prints to stderr when there is no display.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::unexpected(display_open_error("input simulation"));
  XdoPtr xdo(xdo_new_with_opened_display(display, nullptr, True));
  if (!xdo) {  // unreachable short of memory: libxdo refuses only a null display
    XCloseDisplay(display);
    return std::unexpected("Could not start input simulation on the X display");
  }
  auto impl = std::make_unique<Impl>();
  impl->xdo = std::move(xdo);
  return InputConnection(std::move(impl));
}

std::expected<void, std::string> InputConnection::lift_modifiers() {
  if (impl_->lifted) return {};
  charcodemap_t* keys = nullptr;
  int count = 0;
  if (xdo_get_active_modifiers(impl_->xdo.get(), &keys, &count) != XDO_SUCCESS) {
    std::free(keys);
    return std::unexpected("Could not read the held modifier keys");
  }
  impl_->lifted.reset(keys);
  impl_->lifted_count = count;
  if (xdo_clear_active_modifiers(impl_->xdo.get(), CURRENTWINDOW, keys, count) != XDO_SUCCESS) {
    return std::unexpected("Could not release the held modifier keys");
  }
  return {};
}

std::expected<void, std::string> InputConnection::restore_modifiers() {
  if (!impl_->lifted) return {};
  auto keys = std::move(impl_->lifted);
  if (xdo_set_active_modifiers(impl_->xdo.get(), CURRENTWINDOW, keys.get(), impl_->lifted_count) !=
      XDO_SUCCESS) {
    return std::unexpected("Could not press the held modifier keys again");
  }
  return {};
}

std::expected<void, std::string> InputConnection::type(const std::string& text) {
  Utf8Ctype utf8;
  Display* display = impl_->xdo->xdpy;
  SpareKeys* spare_keys = SpareKeys::shared();
  auto runs = plan_runs(text, impl_->xdo.get(), spare_keys);
  if (!runs) return std::unexpected(runs.error());
  for (const auto& run : *runs) {
    const xdo_t* typist = impl_->xdo.get();
    XdoPtr rebound;
    if (!run.unbound.empty()) {
      spare_keys->bind(run.unbound);
      // xdo reads the keyboard mapping when it is created.
      rebound.reset(xdo_new_with_opened_display(display, nullptr, False));
      // Unreachable short of memory, as in open().
      if (!rebound) return std::unexpected("Could not start input simulation on the X display");
      typist = rebound.get();
    }
    bool typed = true;
    std::size_t begin = 0;
    for (const Run::Piece& piece : run.pieces) {
      const std::string text_piece = run.text.substr(begin, piece.end - begin);
      begin = piece.end;
      typed = xdo_enter_text_window(typist, CURRENTWINDOW, text_piece.c_str(), kKeystrokeDelay) == XDO_SUCCESS;
      if (!typed) break;
      if (piece.last != NoSymbol) spare_keys->typed_last(piece.last);
    }
    if (!run.unbound.empty()) spare_keys->release_later();
    // Unreachable as far as we found: libxdo skips what it cannot send (control characters too)
    // and reports success.
    if (!typed) return std::unexpected("Could not type the text");
  }
  return {};
}

std::expected<void, std::string> InputConnection::press(const std::string& key) {
  if (!is_key_name(key) ||
      xdo_send_keysequence_window_down(impl_->xdo.get(), CURRENTWINDOW, key.c_str(), kKeystrokeDelay) != XDO_SUCCESS) {
    return std::unexpected("Could not press the key " + key);
  }
  impl_->held.push_back(key);
  return {};
}

std::expected<void, std::string> InputConnection::click(const std::string& key) {
  if (!is_key_name(key) ||
      xdo_send_keysequence_window(impl_->xdo.get(), CURRENTWINDOW, key.c_str(), kKeystrokeDelay) != XDO_SUCCESS) {
    return std::unexpected("Could not click the key " + key);
  }
  return {};
}

std::expected<void, std::string> InputConnection::release(const std::string& key) {
  if (!is_key_name(key) ||
      xdo_send_keysequence_window_up(impl_->xdo.get(), CURRENTWINDOW, key.c_str(), kKeystrokeDelay) != XDO_SUCCESS) {
    return std::unexpected("Could not release the key " + key);
  }
  std::erase(impl_->held, key);
  return {};
}

}  // namespace voxalune::inject::detail
