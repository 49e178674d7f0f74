#pragma once
// Keyboard input simulation through libxdo on the default X display.
#include <expected>
#include <memory>
#include <string>

namespace voxalune::inject::detail {

// One libxdo connection. Use it from one thread only. Closing it releases the keys it still
// holds down and presses again the modifiers that it lifted.
class InputConnection {
 public:
  static std::expected<InputConnection, std::string> open();

  InputConnection(InputConnection&&) noexcept;
  InputConnection& operator=(InputConnection&&) noexcept;
  ~InputConnection();

  // Releases the modifier keys (and Caps Lock) the user holds now, so that they neither
  // swallow nor change the keys we send; restore_modifiers() presses them again.
  std::expected<void, std::string> lift_modifiers();
  std::expected<void, std::string> restore_modifiers();

  // Types the whole UTF-8 text into the focused window, characters that are not on the
  // keyboard included.
  std::expected<void, std::string> type(const std::string& text);

  // One key event each, keys named as X keysyms ("Control_L", "v").
  std::expected<void, std::string> press(const std::string& key);
  std::expected<void, std::string> click(const std::string& key);
  std::expected<void, std::string> release(const std::string& key);

 private:
  struct Impl;
  explicit InputConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxalune::inject::detail
