/*
 * Finds the keycodes that carry no keysym and maps wanted keysyms onto them until they are
 * cleared. The constructor collects these keycodes once; bind() fills them from the front, and
 * unbind() clears as many as bound_ says.
 */
#include "inject/spare_keys.h"

#include <algorithm>
#include <memory>

#include "util/handle.h"

namespace voxalune::inject::detail {

SpareKeys::SpareKeys(Display* display) : display_(display) {
  int low = 0;
  int high = 0;
  XDisplayKeycodes(display_, &low, &high);
  int per_keycode = 0;
  Handle<KeySym, XFree> map(XGetKeyboardMapping(
      display_, static_cast<KeyCode>(low), high - low + 1, &per_keycode));
  if (!map) return;
  for (int code = low; code <= high; ++code) {
    // Each keycode has per_keycode entries in a row. With low 8 and 7 entries each, keycode 10
    // starts at index 14.
    const KeySym* syms = map.get() + static_cast<std::ptrdiff_t>(code - low) * per_keycode;
    if (std::all_of(syms, syms + per_keycode, [](KeySym sym) { return sym == NoSymbol; })) {
      spare_.push_back(static_cast<KeyCode>(code));
    }
  }
}

SpareKeys::~SpareKeys() { unbind(); }

void SpareKeys::bind(const std::vector<KeySym>& keysyms) {
  // Clears first because bound_ is overwritten: going from three keysyms to one would otherwise
  // leave two keycodes mapped for good.
  unbind();
  bound_ = std::min(keysyms.size(), spare_.size());
  for (std::size_t i = 0; i < bound_; ++i) {
    // The same keysym at both levels: a lone letter would otherwise be taken as its lower
    // case without Shift.
    KeySym levels[2] = {keysyms[i], keysyms[i]};
    XChangeKeyboardMapping(display_, spare_[i], 2, levels, 1);
  }
  XSync(display_, False);
}

void SpareKeys::unbind() {
  if (bound_ == 0) return;
  for (std::size_t i = 0; i < bound_; ++i) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, spare_[i], 1, &none, 1);
  }
  XSync(display_, False);
  bound_ = 0;
}

}  // namespace voxalune::inject::detail
