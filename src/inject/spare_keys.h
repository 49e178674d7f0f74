#pragma once
// The keyboard's spare keycodes (those without any keysym), lent to characters that are on no
// key while they are being typed.
#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

namespace voxalune::inject::detail {

class SpareKeys {
 public:
  explicit SpareKeys(Display* display);
  ~SpareKeys();
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // How many characters can be on the keyboard at once this way.
  std::size_t capacity() const { return spare_.size(); }

  // Puts each keysym (at most capacity()) on a spare keycode of its own, at every shift level,
  // in place of what bind() put there before.
  void bind(const std::vector<KeySym>& keysyms);
  // Empties the spare keycodes again.
  void unbind();

 private:
  Display* display_;
  std::vector<KeyCode> spare_;
  std::size_t bound_ = 0;
};

}  // namespace voxalune::inject::detail
