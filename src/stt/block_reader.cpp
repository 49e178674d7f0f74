#include "stt/block_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later
#endif

namespace voxalune::stt {

std::size_t BlockReader::read(void* out, std::size_t n) {
  auto* dest = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < n) {
    if (at_ >= buffer_at_ && at_ < buffer_at_ + buffer_len_) {
      const std::size_t take = std::min<std::uint64_t>(n - done, buffer_at_ + buffer_len_ - at_);
      std::memcpy(dest + done, buffer_.data() + (at_ - buffer_at_), take);
      done += take;
      at_ += take;
    } else if (n - done >= kBlock) {
      populate(dest + done, static_cast<std::size_t>(std::min<std::uint64_t>(n - done, remaining())));
      const std::size_t got = pread_at(dest + done, n - done);
      done += got;
      at_ += got;
      break;
    } else if (!fill()) {
      break;
    }
  }
  return done;
}

bool BlockReader::skip(std::uint64_t n) {
  if (n > remaining()) return false;
  at_ += n;
  return true;
}

// Up to n bytes at the current offset, as far as the file's length goes.
std::size_t BlockReader::pread_at(unsigned char* dest, std::size_t n) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining()));
  std::size_t got = 0;
  while (got < want) {
    const ssize_t r = ::pread(fd_, dest + got, want - got, static_cast<off_t>(at_ + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {  // an error, or the file shrank under us
      gave_out_ = true;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  return got;
}

bool BlockReader::fill() {
  if (at_end()) return false;
  buffer_len_ = pread_at(buffer_.data(), kBlock);
  buffer_at_ = at_;
  return buffer_len_ > 0;
}

// The whole pages of the destination, in one call; a kernel without the request (EINVAL) is
// not asked again, and any refusal only leaves the faults to the copy.
void BlockReader::populate(unsigned char* dest, std::size_t n) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (!populate_) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(dest) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(dest) + n) & ~(page - 1);
  if (end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0 &&
      errno == EINVAL)
    populate_ = false;
}

}  // namespace voxalune::stt
