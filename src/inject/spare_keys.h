#pragma once
// The keyboard's spare keycodes (those without any keysym), lent to characters that are on no
// key while they are being typed.
//
// The application that receives the keys looks a key up in the mapping as it is when it reads
// the key, which may be a while after the key was sent. So a keycode is given a new character
// only once the receiver has had kReadTime to read the last key typed on it, and emptied again
// only kKeepTime after that; the emptying happens on a thread of its own, so that the typing
// call does not wait for it.
#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace voxalune::inject::detail {

class SpareKeys {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kReadTime = std::chrono::milliseconds(100);
  // A receiver that falls behind on a busy machine looks the key up when it reaches the mapping
  // change, which can be well after its read time: an emptied key would then type nothing.
  // Waiting longer before emptying costs nothing (a new typing takes the keys as they are), so
  // the keys stay lent for a while after the typing; a reuse within a typing still waits only
  // kReadTime, as typing speed depends on it.
  static constexpr auto kKeepTime = std::chrono::seconds(2);

  // The process's spare keys, on an X connection of their own that outlives the typing
  // connections; none when the display cannot be opened.
  static SpareKeys* shared();

  explicit SpareKeys(Display* display);
  // Empties the keycodes still lent (after their read time, not the longer keep time: the
  // process is ending) and closes the connection.
  ~SpareKeys();
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // How many characters can be on the keyboard at once this way.
  std::size_t capacity() const { return keys_.size(); }
  // Whether the keycode is one of the spare ones (its keysyms are ours, and only for a while).
  bool is_spare(KeyCode code) const;

  // Puts each keysym (at most capacity()) on a spare keycode, at every shift level: a keysym
  // still lent stays where it is, the others go on empty keycodes first, then on those whose
  // last character has had its read time (waiting for it where needed). Returns once the X
  // server has the new mapping.
  void bind(const std::vector<KeySym>& keysyms);
  // The key of this keysym has been typed for the last time in this typing: its read time
  // starts now.
  void typed_last(KeySym sym);
  // This typing has ended (its keys typed for the last time, if typed_last() did not say so
  // before): every lent key is emptied kKeepTime after its read time.
  void release_later();

 private:
  struct Key {
    KeyCode code = 0;
    KeySym sym = NoSymbol;
    Clock::time_point rested{};  // when the receiver has had the read time for its last key
    bool in_use = false;         // wanted by the typing in progress
  };
  void set(Key& key, KeySym sym);
  void release_loop();

  Display* display_;
  std::vector<Key> keys_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool typing_ = false;  // between bind() and release_later()
  bool release_due_ = false;
  bool stop_ = false;
  std::thread releaser_;
};

}  // namespace voxalune::inject::detail
