#pragma once
// Sequential reads of a file of known length through one buffer of whole blocks at explicit
// offsets (pread): many short reads cost a few system calls, a skip is arithmetic, and a long
// read goes straight into its destination, whose pages are made present in one call first
// (a fault per 4 KiB page of fresh memory costs more than the copy).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voxalune::stt {

class BlockReader {
 public:
  BlockReader(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(kBlock) {}

  // Up to n bytes from the current offset: fewer only where the file ends, or gives out early.
  std::size_t read(void* out, std::size_t n);
  // False, moving nowhere, when fewer than n bytes are left.
  bool skip(std::uint64_t n);
  std::uint64_t remaining() const { return size_ - at_; }
  bool at_end() const { return at_ == size_; }
  // The file ended, or a read failed, before the length it was opened with.
  bool gave_out() const { return gave_out_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  std::size_t pread_at(unsigned char* dest, std::size_t n);
  bool fill();
  void populate(unsigned char* dest, std::size_t n);

  int fd_;
  std::uint64_t size_;
  std::vector<unsigned char> buffer_;
  std::uint64_t buffer_at_ = 0;
  std::uint64_t buffer_len_ = 0;
  std::uint64_t at_ = 0;
  bool gave_out_ = false;
  bool populate_ = true;
};

}  // namespace voxalune::stt
