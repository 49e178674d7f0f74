#pragma once
// Owning handles for the objects of C libraries: a unique_ptr whose deleter is the library's
// own release function, so that no way out of a function leaks one.
//   using PcmPtr = Handle<snd_pcm_t, snd_pcm_close>;
#include <memory>

namespace voxalune {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* handle) const {
    Release(handle);
  }
};

template <typename T, auto Release>
using Handle = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace voxalune
