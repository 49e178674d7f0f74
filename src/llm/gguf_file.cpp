#include "llm/gguf_file.h"

#include <ggml.h>
#include <gguf.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace voxalune::llm {
namespace {

// The smallest a metadata entry and a tensor record can be on disk: a key or name length,
// a type and the smallest value; a name length, a dimension count, a type and an offset.
constexpr std::uint64_t kMinEntryBytes = 8 + 4 + 1;
constexpr std::uint64_t kMinTensorBytes = 8 + 4 + 4 + 8;
// Small skips are read through: the stream's buffer then serves the next read.
constexpr std::uint64_t kReadThrough = 4096;

// Little-endian reads bounded by the bytes the file has left, from where it stood at the start.
class Reader {
 public:
  Reader(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t at() const { return at_; }
  std::uint64_t remaining() const { return size_ - at_; }
  std::uint64_t size() const { return size_; }

  bool bytes(void* out, std::uint64_t n) {
    if (n > remaining() || std::fread(out, 1, n, file_) != n) return false;
    at_ += n;
    return true;
  }
  template <typename T>
  bool value(T& out) {
    unsigned char raw[sizeof(T)];
    if (!bytes(raw, sizeof raw)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(raw[i]) << (8 * i);
    out = static_cast<T>(v);
    return true;
  }
  bool string(std::string& out) {
    std::uint64_t length = 0;
    if (!value(length) || length > remaining()) return false;
    out.resize(length);
    return bytes(out.data(), length);
  }
  bool skip(std::uint64_t n) {
    if (n > remaining()) return false;
    if (n <= kReadThrough) {
      std::array<char, kReadThrough> scratch;
      return bytes(scratch.data(), n);
    }
    if (fseeko(file_, static_cast<off_t>(n), SEEK_CUR) != 0) return false;
    at_ += n;
    return true;
  }
  bool skip_string() {
    std::uint64_t length = 0;
    return value(length) && skip(length);
  }

 private:
  std::FILE* file_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
};

// Puts the stream back where the check found it, on every way out.
class KeepPosition {
 public:
  KeepPosition(std::FILE* file, off_t at) : file_(file), at_(at) {}
  ~KeepPosition() { fseeko(file_, at_, SEEK_SET); }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  std::FILE* file_;
  off_t at_;
};

// Bytes of one value of a fixed-size type; 0 for strings, arrays and unknown types.
std::uint64_t fixed_size(std::uint32_t type) {
  switch (type) {
    case GGUF_TYPE_UINT8: case GGUF_TYPE_INT8: case GGUF_TYPE_BOOL: return 1;
    case GGUF_TYPE_UINT16: case GGUF_TYPE_INT16: return 2;
    case GGUF_TYPE_UINT32: case GGUF_TYPE_INT32: case GGUF_TYPE_FLOAT32: return 4;
    case GGUF_TYPE_UINT64: case GGUF_TYPE_INT64: case GGUF_TYPE_FLOAT64: return 8;
    default: return 0;
  }
}

std::uint64_t pad(std::uint64_t n, std::uint64_t alignment) { return (n + alignment - 1) / alignment * alignment; }

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// One metadata value of the given type (not an array), skipped.
bool skip_value(Reader& r, std::uint32_t type) {
  if (type == GGUF_TYPE_STRING) return r.skip_string();
  return r.skip(fixed_size(type));
}

std::expected<void, std::string> check_metadata(Reader& r, std::int64_t count, std::uint64_t& alignment) {
  std::unordered_set<std::string> keys;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string entry = "metadata entry " + std::to_string(i);
    std::string key;
    if (!r.string(key)) return fail("file ends inside the key of " + entry);
    // ggml asserts on an empty key instead of failing the read.
    if (key.empty()) return fail("the key of " + entry + " is empty");
    if (!keys.insert(key).second) return fail("the key of " + entry + " appears twice");

    std::uint32_t type = 0;
    if (!r.value(type)) return fail("file ends inside " + entry);
    const bool array = type == GGUF_TYPE_ARRAY;
    std::uint64_t n = 1;
    if (array && (!r.value(type) || !r.value(n))) return fail("file ends inside " + entry);
    if (type != GGUF_TYPE_STRING && fixed_size(type) == 0)
      return fail(entry + " has the invalid type " + std::to_string(type));
    // Every element takes at least its own size (a string its length field) in the file.
    const std::uint64_t least = type == GGUF_TYPE_STRING ? 8 : fixed_size(type);
    if (n > r.remaining() / least) return fail(entry + " holds more elements than the file can");

    // ggml looks keys up as C strings: whatever follows a NUL is not part of the name.
    if (std::string_view(key.c_str()) == GGUF_KEY_GENERAL_ALIGNMENT) {
      // ggml reads it as a single u32 and asserts on anything else.
      std::uint32_t value = 0;
      if (array || type != GGUF_TYPE_UINT32) return fail("general.alignment is not a 32-bit unsigned number");
      if (!r.value(value)) return fail("file ends inside " + entry);
      if (value == 0 || (value & (value - 1)) != 0)
        return fail("alignment " + std::to_string(value) + " is not a power of 2");
      alignment = value;
      continue;
    }
    if (type != GGUF_TYPE_STRING) {
      if (!r.skip(n * least)) return fail("file ends inside " + entry);
      continue;
    }
    for (std::uint64_t j = 0; j < n; ++j)
      if (!skip_value(r, type)) return fail("file ends inside " + entry);
  }
  return {};
}

struct TensorInfo {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t offset = 0;
};

std::expected<TensorInfo, std::string> check_tensor(Reader& r, std::int64_t index) {
  TensorInfo info;
  const std::string entry = "tensor " + std::to_string(index);
  if (!r.string(info.name)) return fail("file ends inside the name of " + entry);
  if (info.name.size() >= GGML_MAX_NAME) return fail("the name of " + entry + " is too long");
  // ggml keeps a tensor's name as a C string.
  info.name.resize(std::strlen(info.name.c_str()));
  const std::string tensor = "tensor '" + info.name + "'";

  std::uint32_t n_dims = 0;
  if (!r.value(n_dims)) return fail("file ends inside " + tensor);
  if (n_dims > GGML_MAX_DIMS) return fail(tensor + " has " + std::to_string(n_dims) + " dimensions");
  std::array<std::int64_t, GGML_MAX_DIMS> ne{1, 1, 1, 1};
  for (std::uint32_t j = 0; j < n_dims; ++j) {
    if (!r.value(ne[j])) return fail("file ends inside " + tensor);
    // ggml divides by the later dimensions, so 0 is fatal to it.
    if (ne[j] < 1) return fail(tensor + " has a dimension of " + std::to_string(ne[j]));
  }

  std::int32_t type = 0;
  if (!r.value(type)) return fail("file ends inside " + tensor);
  if (type < 0 || type >= GGML_TYPE_COUNT || ggml_blck_size(static_cast<ggml_type>(type)) == 0)
    return fail(tensor + " has the invalid type " + std::to_string(type));
  const auto ggml = static_cast<ggml_type>(type);
  if (ne[0] % ggml_blck_size(ggml) != 0) return fail(tensor + " has rows that do not hold whole blocks of its type");

  // Its size in bytes, bounded by the file: no product below can overflow once it is.
  std::uint64_t rows = 1;
  for (std::size_t j = 1; j < ne.size(); ++j) {
    if (__builtin_mul_overflow(rows, static_cast<std::uint64_t>(ne[j]), &rows) || rows > r.size())
      return fail(tensor + " is larger than the file");
  }
  std::uint64_t row_bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(ne[0] / ggml_blck_size(ggml)), ggml_type_size(ggml), &row_bytes) ||
      row_bytes > r.size() || __builtin_mul_overflow(row_bytes, rows, &info.bytes) || info.bytes > r.size())
    return fail(tensor + " is larger than the file");

  if (!r.value(info.offset)) return fail("file ends inside " + tensor);
  return info;
}

}  // namespace

std::expected<void, std::string> check_gguf_file(std::FILE* file) {
  const off_t start = ftello(file);
  if (start < 0 || fseeko(file, 0, SEEK_END) != 0) return fail("cannot read the file size");
  const off_t end = ftello(file);
  KeepPosition keep(file, start);
  if (end < start || fseeko(file, start, SEEK_SET) != 0) return fail("cannot read the file size");
  Reader r(file, static_cast<std::uint64_t>(end - start));

  // Header: magic, a version ggml reads, and counts the file can hold.
  char magic[4];
  if (!r.bytes(magic, sizeof magic) || std::string_view(magic, 4) != GGUF_MAGIC)
    return fail("not a GGUF file (bad magic)");
  std::uint32_t version = 0;
  std::int64_t n_tensors = 0, n_kv = 0;
  if (!r.value(version) || !r.value(n_tensors) || !r.value(n_kv)) return fail("file ends inside the header");
  if (version < 2 || version > GGUF_VERSION) return fail("unsupported GGUF version " + std::to_string(version));
  if (n_kv < 0 || static_cast<std::uint64_t>(n_kv) > r.remaining() / kMinEntryBytes)
    return fail(std::to_string(n_kv) + " metadata entries cannot fit in the file");
  if (n_tensors < 0 || static_cast<std::uint64_t>(n_tensors) > r.remaining() / kMinTensorBytes)
    return fail(std::to_string(n_tensors) + " tensors cannot fit in the file");

  std::uint64_t alignment = GGUF_DEFAULT_ALIGNMENT;
  if (auto metadata = check_metadata(r, n_kv, alignment); !metadata) return metadata;

  // Tensor table: unique names, and data laid out back to back in table order, each start
  // padded to the alignment, as ggml computes the offsets it expects.
  std::unordered_set<std::string> names;
  std::vector<std::pair<std::string, std::uint64_t>> ends;  // name, end of its data in the section
  std::uint64_t expected_offset = 0;
  for (std::int64_t i = 0; i < n_tensors; ++i) {
    auto info = check_tensor(r, i);
    if (!info) return std::unexpected(info.error());
    const std::string tensor = "tensor '" + info->name + "'";
    if (!names.insert(info->name).second) return fail(tensor + " appears twice");
    if (info->offset != expected_offset)
      return fail(tensor + " is at offset " + std::to_string(info->offset) + ", expected " +
                  std::to_string(expected_offset));
    // Bounded by the file here already, so that the sums stay far from overflow.
    if (expected_offset > r.size() || info->bytes > r.size() - expected_offset)
      return fail(tensor + " lies beyond the end of the file");
    ends.emplace_back(tensor, expected_offset + info->bytes);
    expected_offset = pad(ends.back().second, alignment);
  }
  // The data section starts at the first aligned position after the table.
  const std::uint64_t data_start = pad(r.at(), alignment);
  for (const auto& [tensor, end] : ends)
    if (data_start > r.size() || end > r.size() - data_start) return fail(tensor + " lies beyond the end of the file");
  return {};
}

}  // namespace voxalune::llm
