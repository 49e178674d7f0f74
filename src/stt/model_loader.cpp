#include "stt/model_loader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "stt/block_reader.h"
#include "util/fd.h"

namespace voxalune::stt {
namespace {

// The file as whisper.cpp's own stream loader presents it: a read delivers what the file holds
// up to the size asked for, and one that comes short marks the end, after which nothing more is
// delivered. Bytes a read cannot deliver are zeros, never what the destination held before.
class StreamReader {
 public:
  StreamReader(int fd, std::uint64_t size) : blocks_(fd, size) {}

  void read(void* out, std::size_t n) {
    const std::size_t got = eof_ ? 0 : blocks_.read(out, n);
    if (got < n) {
      eof_ = true;
      std::memset(static_cast<unsigned char*>(out) + got, 0, n - got);
    }
  }
  bool eof() const { return eof_; }
  bool gave_out() const { return blocks_.gave_out(); }

 private:
  BlockReader blocks_;
  bool eof_ = false;
};

}  // namespace

WhisperContext load_whisper_model(const std::filesystem::path& path, const whisper_context_params& params) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) return nullptr;
  StreamReader reader(file.get(), static_cast<std::uint64_t>(info.st_size));

  whisper_model_loader loader{};
  loader.context = &reader;
  // Like the stream loader's, a read reports the size asked for, whatever it delivered.
  loader.read = [](void* self, void* out, std::size_t n) {
    static_cast<StreamReader*>(self)->read(out, n);
    return n;
  };
  loader.eof = [](void* self) { return static_cast<StreamReader*>(self)->eof(); };
  loader.close = [](void*) {};
  WhisperContext context(whisper_init_with_params_no_state(&loader, params));
  // whisper.cpp takes a file that ends early for one that ends there, with zeros for the rest.
  if (reader.gave_out()) context.reset();
  return context;
}

}  // namespace voxalune::stt
