/*
 * Lends unused keycodes to characters for the length of a typing and empties them later on a
 * background thread. The caller goes through bind(), typed_last() as characters finish, and
 * release_later(), which wakes release_loop(). One mutex guards the per-key state and the flags.
 * While typing_ is set the mapping is the caller's to change; once it is clear, the thread may
 * empty the keys.
 */
#include "inject/spare_keys.h"

#include <algorithm>
#include <memory>

#include "util/handle.h"

namespace voxalune::inject::detail {

// The display is tried once per process: after a failed open, later calls return null too, and
// plan_runs() then binds nothing.
SpareKeys* SpareKeys::shared() {
  static const std::unique_ptr<SpareKeys> keys = []() -> std::unique_ptr<SpareKeys> {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return std::make_unique<SpareKeys>(display);
  }();
  return keys.get();
}

SpareKeys::SpareKeys(Display* display) : display_(display) {
  int low = 0;
  int high = 0;
  XDisplayKeycodes(display_, &low, &high);
  int per_keycode = 0;
  Handle<KeySym, XFree> map(XGetKeyboardMapping(
      display_, static_cast<KeyCode>(low), high - low + 1, &per_keycode));
  if (map) {
    for (int code = low; code <= high; ++code) {
      // The map holds per_keycode entries for each keycode from low on: with low 8 and 7 entries
      // each, keycode 10 starts at index 14.
      const KeySym* syms = map.get() + static_cast<std::ptrdiff_t>(code - low) * per_keycode;
      if (std::all_of(syms, syms + per_keycode, [](KeySym sym) { return sym == NoSymbol; })) {
        keys_.push_back(Key{static_cast<KeyCode>(code)});
      }
    }
  }
  // Started last, since the thread reads keys_. The list keeps its size and codes from here on, so
  // is_spare() reads them without the lock.
  releaser_ = std::thread([this] { release_loop(); });
}

SpareKeys::~SpareKeys() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Were typing_ left set, release_loop() would repeat its typing branch forever and join()
    // would not return.
    typing_ = false;
    release_due_ = true;
  }
  wake_.notify_all();
  releaser_.join();
  XCloseDisplay(display_);
}

bool SpareKeys::is_spare(KeyCode code) const {
  return std::any_of(keys_.begin(), keys_.end(), [&](const Key& key) { return key.code == code; });
}

void SpareKeys::set(Key& key, KeySym sym) {
  // The same keysym at both levels: a lone letter would otherwise be taken as its lower case
  // without Shift.
  KeySym levels[2] = {sym, sym};
  XChangeKeyboardMapping(display_, key.code, 2, levels, 1);
  key.sym = sym;
}

void SpareKeys::bind(const std::vector<KeySym>& keysyms) {
  std::unique_lock lock(mutex_);
  typing_ = true;
  const std::size_t count = std::min(keysyms.size(), keys_.size());
  const std::vector<KeySym> wanted(keysyms.begin(), keysyms.begin() + static_cast<std::ptrdiff_t>(count));
  auto is_wanted = [&](KeySym sym) { return std::find(wanted.begin(), wanted.end(), sym) != wanted.end(); };
  for (Key& key : keys_) key.in_use = key.sym != NoSymbol && is_wanted(key.sym);
  std::vector<KeySym> missing;
  for (KeySym sym : wanted) {
    if (std::none_of(keys_.begin(), keys_.end(), [&](const Key& key) { return key.sym == sym; }))
      missing.push_back(sym);
  }
  // typing_ stays set here too, so the caller still owes a release_later().
  if (missing.empty()) return;
  // The keycodes that may take them: not holding a wanted keysym; empty ones first, then those
  // whose last character has rested longest.
  std::vector<Key*> free;
  for (Key& key : keys_) {
    if (!is_wanted(key.sym)) free.push_back(&key);
  }
  std::stable_sort(free.begin(), free.end(), [](const Key* a, const Key* b) {
    if ((a->sym == NoSymbol) != (b->sym == NoSymbol)) return a->sym == NoSymbol;
    return a->rested < b->rested;
  });
  // This only ever shrinks the list: with 5 spare keys and 3 wanted characters, one already lent,
  // 4 keys are free for the 2 missing.
  free.resize(missing.size());
  Clock::time_point rested{};
  for (const Key* key : free) {
    // Only the chosen keys matter: one typed last at 0 ms has rested at 100 ms, so a bind() at 30
    // ms waits 70 ms.
    if (key->sym != NoSymbol) rested = std::max(rested, key->rested);
  }
  // The releaser leaves the keys alone while typing_ is set.
  wake_.wait_until(lock, rested, [&] { return Clock::now() >= rested; });
  for (std::size_t i = 0; i < missing.size(); ++i) {
    set(*free[i], missing[i]);
    free[i]->in_use = true;
  }
  // xdo reads the mapping over another connection, so the server must have processed the change
  // before the caller goes on.
  XSync(display_, False);
}

void SpareKeys::typed_last(KeySym sym) {
  std::lock_guard lock(mutex_);
  for (Key& key : keys_) {
    if (key.sym != sym || !key.in_use) continue;
    key.rested = Clock::now() + kReadTime;
    // Keeps release_later() from starting this key's read time afresh.
    key.in_use = false;
  }
}

void SpareKeys::release_later() {
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point rested = Clock::now() + kReadTime;
    for (Key& key : keys_) {
      if (key.in_use) key.rested = rested;
      key.in_use = false;
    }
    typing_ = false;
    release_due_ = true;
  }
  wake_.notify_all();
}

void SpareKeys::release_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return release_due_ || stop_; });
    if (typing_) {
      release_due_ = false;  // release_later() asks again when this typing has ended
      continue;
    }
    Clock::time_point rested{};
    for (const Key& key : keys_) {
      if (key.sym != NoSymbol) rested = std::max(rested, key.rested);
    }
    // All lent keys are emptied together, timed by the latest: rested at 100 ms means emptied at
    // 2100 ms, or at 100 ms when stopping.
    const Clock::time_point empty_at = stop_ ? rested : rested + kKeepTime;
    if (Clock::now() < empty_at) {
      // Then everything is looked at again: a typing may have begun (and owns the keys), or
      // ended later, or the process may be ending.
      wake_.wait_until(lock, empty_at);
      // release_due_ is still set, so the next pass does not block in the first wait.
      continue;
    }
    bool changed = false;
    for (Key& key : keys_) {
      if (key.sym == NoSymbol) continue;
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display_, key.code, 1, &none, 1);
      key.sym = NoSymbol;
      changed = true;
    }
    if (changed) XSync(display_, False);
    release_due_ = false;
    if (stop_) return;
  }
}

}  // namespace voxalune::inject::detail
