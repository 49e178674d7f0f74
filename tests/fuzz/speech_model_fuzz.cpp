// The speech model check on any file: it answers, and what it accepts holds the header it
// reports. The bytes sit in an anonymous memory file, reached by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz.h"
#include "stt/model_file.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("speech-model", MFD_CLOEXEC);
  fuzz::check(fd >= 0, "an anonymous file can be made");
  fuzz::check(::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
              "the input is written");
  auto header = stt::check_model_file("/proc/self/fd/" + std::to_string(fd));
  if (header) fuzz::check(header->n_audio_ctx == 1500 && header->n_text_ctx == 448, "an accepted model has Whisper's contexts");
  return 0;
}
