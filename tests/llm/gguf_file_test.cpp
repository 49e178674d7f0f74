// The GGUF structural check: what it refuses (each a file ggml's reader would abort on or
// misread), and that what it accepts ggml's reader reads.
#include <gtest/gtest.h>

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "llm/gguf_file.h"
#include "model_fixture.h"

namespace voxalune::llm {
namespace {

struct FileCloser {
  // unique_ptr does not call its deleter for a null pointer, so an fopen that failed leaves an
  // empty File and never reaches fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One entry of the tensor table. dims[0] is the row length, and offset counts from the start of
// the data section, not of the file. type is a plain integer, so a case can store numbers that
// name no ggml type.
struct Tensor {
  std::string name;
  std::vector<std::int64_t> dims;
  std::int32_t type = GGML_TYPE_F32;
  std::uint64_t offset = 0;
};

// A small GGUF file described field by field, so that each case breaks one of them.
struct Recipe {
  std::string magic = "GGUF";
  std::uint32_t version = 3;
  // Set only to make the header disagree with what follows it, such as -1 or 1'000'000 over two
  // real entries.
  std::optional<std::int64_t> tensor_count;  // else the number of tensors
  std::optional<std::int64_t> kv_count;      // else the number of entries
  // Kept as raw bytes, so a case can put in an entry that no well-formed key and value would give.
  std::vector<std::string> kvs;              // encoded entries
  std::vector<Tensor> tensors;
  // Used only by build() to pad before the data; it is not written to the file. A case that
  // changes the general.alignment entry and should still be accepted has to change this with it.
  std::uint64_t alignment = 64;
  std::size_t cut = 0;  // bytes taken off the end
};

// Appends the low bytes of v, lowest first, as GGUF stores numbers: put(out, 3, 4) adds 03 00 00
// 00. A negative count arrives converted to unsigned, so -1 over 8 bytes becomes eight 0xff.
void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
// A GGUF string: a 64-bit length, then the bytes with no terminator. The length comes from the
// view, so a NUL inside the text is written like any other byte.
std::string str(std::string_view s) {
  std::string out;
  put(out, s.size(), 8);
  return out.append(s);
}
std::string kv_str(std::string_view key, std::string_view value) {
  std::string out = str(key);
  put(out, GGUF_TYPE_STRING, 4);
  return out + str(value);
}
std::string kv_u32(std::string_view key, std::uint32_t value) {
  std::string out = str(key);
  put(out, GGUF_TYPE_UINT32, 4);
  put(out, value, 4);
  return out;
}

// The accepted starting point of each case. The cases rely on its order: entry 1 is the alignment,
// and tensor 'b' follows 'a'. Built unchanged it takes 288 bytes: 176 of header and tables, padded
// to 192, then 96 of data.
Recipe valid() {
  Recipe recipe;
  recipe.kvs = {kv_str("general.architecture", "llama"), kv_u32("general.alignment", 64)};
  // 32 bytes of data, then 32 of padding to the next multiple of 64.
  recipe.tensors = {{"a", {4, 2}, GGML_TYPE_F32, 0}, {"b", {8}, GGML_TYPE_F32, 64}};
  return recipe;
}

// Writes the parts in file order: header, metadata entries, tensor table, padding, data. Nothing
// is checked here, so broken fields go out as they stand.
std::string build(const Recipe& recipe) {
  std::string out = recipe.magic;
  put(out, recipe.version, 4);
  put(out, recipe.tensor_count.value_or(static_cast<std::int64_t>(recipe.tensors.size())), 8);
  put(out, recipe.kv_count.value_or(static_cast<std::int64_t>(recipe.kvs.size())), 8);
  for (const std::string& kv : recipe.kvs) out += kv;
  // The end of the tensor that reaches furthest, not a sum, so gaps between offsets are counted:
  // for valid() it is max(0 + 32, 64 + 32) = 96.
  std::uint64_t data = 0;
  for (const Tensor& t : recipe.tensors) {
    out += str(t.name);
    put(out, t.dims.size(), 4);
    for (std::int64_t d : t.dims) put(out, static_cast<std::uint64_t>(d), 8);
    put(out, static_cast<std::uint32_t>(t.type), 4);
    put(out, t.offset, 8);
    // Data for the tensors that make sense, so that only the broken field is at fault.
    const bool sound = !t.dims.empty() && t.dims.size() <= 4 && t.type >= 0 && t.type < GGML_TYPE_COUNT &&
                       std::ranges::all_of(t.dims, [](std::int64_t d) { return d >= 1 && d < (1 << 20); });
    // ggml_row_size divides by the block size, so a type whose block size is 0 must not get that
    // far.
    if (sound && ggml_blck_size(static_cast<ggml_type>(t.type)) > 0) {
      // The product of the dimensions after the first: {4, 2} has 2 rows of 4 floats, 2 * 16 = 32
      // bytes, and a single dimension leaves 1.
      std::uint64_t rows = 1;
      for (std::size_t i = 1; i < t.dims.size(); ++i) rows *= t.dims[i];
      data = std::max<std::uint64_t>(data, t.offset + ggml_row_size(static_cast<ggml_type>(t.type), t.dims[0]) * rows);
    }
  }
  // Rounds up to the next multiple: with 64, 176 becomes (176 + 63) / 64 * 64 = 192. Without
  // tensors there is no data section, so the file ends right after the metadata.
  if (!recipe.tensors.empty()) out.resize((out.size() + recipe.alignment - 1) / recipe.alignment * recipe.alignment, '\0');
  out.resize(out.size() + data, '\x11');
  // The min keeps the unsigned subtraction from wrapping when a cut is longer than the file.
  out.resize(out.size() - std::min(recipe.cut, out.size()));
  return out;
}

// One change to a valid recipe and the whole error text expected for it; the text is compared for
// equality, not searched.
struct Case {
  const char* what;
  std::function<void(Recipe&)> change;
  std::string error;  // empty: accepted
};

TEST(GgufFile, ChecksEveryPartOfTheStructure) {
  testing::TempDir dir;
  const std::vector<Case> cases = {
      {"a valid file", [](Recipe&) {}, ""},
      {"no tensors, no metadata", [](Recipe& s) { s.kvs.clear(); s.tensors.clear(); }, ""},
      {"default alignment", [](Recipe& s) {
         // Drops the alignment entry, so GGUF's default of 32 holds. Tensor 'a' fills exactly 32
         // bytes, which puts 'b' right behind it at 32.
         s.kvs.pop_back();
         s.alignment = 32;
         s.tensors[1].offset = 32;
       }, ""},
      {"quantized rows of whole blocks", [](Recipe& s) { s.tensors.push_back({"q", {32, 3}, GGML_TYPE_Q8_0, 128}); },
       ""},
      {"bad magic", [](Recipe& s) { s.magic = "GGUG"; }, "not a GGUF file (bad magic)"},
      {"version 1", [](Recipe& s) { s.version = 1; }, "unsupported GGUF version 1"},
      {"version from the future", [](Recipe& s) { s.version = 4; }, "unsupported GGUF version 4"},
      {"cut inside the header", [](Recipe& s) { s.kvs.clear(); s.tensors.clear(); s.cut = 3; },
       "file ends inside the header"},
      {"more entries than the file holds", [](Recipe& s) { s.kv_count = 1'000'000; },
       "1000000 metadata entries cannot fit in the file"},
      {"negative tensor count", [](Recipe& s) { s.tensor_count = -1; }, "-1 tensors cannot fit in the file"},
      {"empty key", [](Recipe& s) { s.kvs[0] = kv_str("", "x"); }, "the key of metadata entry 0 is empty"},
      {"repeated key", [](Recipe& s) { s.kvs[1] = kv_str("general.architecture", "qwen2"); },
       "the key of metadata entry 1 appears twice"},
      {"key longer than the file", [](Recipe& s) {
         // Eight bytes that read as a length of 2^56 + 255, lowest byte first. No key follows, as
         // the length alone is at fault.
         s.kvs[0] = std::string(1, '\xff') + std::string(6, '\0') + '\x01';
       }, "file ends inside the key of metadata entry 0"},
      {"unknown value type", [](Recipe& s) {
         std::string kv = str("x");
         // GGUF numbers its value types from 0 to 12, so 13 is the first one past them.
         put(kv, 13, 4);
         s.kvs[0] = kv;
       }, "metadata entry 0 has the invalid type 13"},
      {"array of arrays", [](Recipe& s) {
         std::string kv = str("x");
         put(kv, GGUF_TYPE_ARRAY, 4);
         // The element type is the fault here; the 9 in the expected message is GGUF_TYPE_ARRAY
         // itself.
         put(kv, GGUF_TYPE_ARRAY, 4);
         put(kv, 1, 8);
         s.kvs[0] = kv;
       }, "metadata entry 0 has the invalid type 9"},
      {"array longer than the file", [](Recipe& s) {
         std::string kv = str("x");
         put(kv, GGUF_TYPE_ARRAY, 4);
         put(kv, GGUF_TYPE_STRING, 4);
         // Each string needs at least its 8-byte length, so 2^40 of them could not fit even if all
         // were empty.
         put(kv, 1ull << 40, 8);
         s.kvs[0] = kv;
       }, "metadata entry 0 holds more elements than the file can"},
      {"string value cut short", [](Recipe& s) {
         std::string kv = str("x");
         put(kv, GGUF_TYPE_STRING, 4);
         // The length promises 5000 bytes where the whole file has 288.
         put(kv, 5000, 8);
         s.kvs[0] = kv;
       }, "file ends inside metadata entry 0"},
      {"alignment of another type", [](Recipe& s) {
         std::string kv = str("general.alignment");
         put(kv, GGUF_TYPE_UINT64, 4);
         // The value 64 would be a good alignment, so only the type of the entry can be what is
         // refused.
         put(kv, 64, 8);
         s.kvs[1] = kv;
       }, "general.alignment is not a 32-bit unsigned number"},
      {"alignment not a power of 2", [](Recipe& s) { s.kvs[1] = kv_u32("general.alignment", 48); },
       "alignment 48 is not a power of 2"},
      {"zero dimension", [](Recipe& s) { s.tensors[0].dims = {4, 0}; }, "tensor 'a' has a dimension of 0"},
      {"negative dimension", [](Recipe& s) { s.tensors[0].dims = {-4}; }, "tensor 'a' has a dimension of -4"},
      {"five dimensions", [](Recipe& s) { s.tensors[0].dims = {1, 1, 1, 1, 1}; }, "tensor 'a' has 5 dimensions"},
      {"name too long", [](Recipe& s) { s.tensors[0].name = std::string(GGML_MAX_NAME, 'n'); },
       "the name of tensor 0 is too long"},
      {"repeated name", [](Recipe& s) { s.tensors[1].name = "a"; }, "tensor 'a' appears twice"},
      {"unknown tensor type", [](Recipe& s) { s.tensors[0].type = GGML_TYPE_COUNT; },
       "tensor 'a' has the invalid type " + std::to_string(GGML_TYPE_COUNT)},
      {"removed tensor type", [](Recipe& s) { s.tensors[0].type = 4; }, "tensor 'a' has the invalid type 4"},
      {"row not whole blocks", [](Recipe& s) { s.tensors[0].type = GGML_TYPE_Q8_0; },
       "tensor 'a' has rows that do not hold whole blocks of its type"},
      {"enormous tensor", [](Recipe& s) { s.tensors[0].dims = {1ll << 40, 1ll << 40}; },
       "tensor 'a' is larger than the file"},
      {"row size past 64 bits", [](Recipe& s) { s.tensors[0].dims = {(1ll << 62) + 4, 3}; },
       "tensor 'a' is larger than the file"},
      // ggml reads keys and names as C strings: what follows a NUL does not tell them apart.
      {"alignment key with a NUL after it", [](Recipe& s) {
         // The explicit length of 19 keeps both NULs after the 17 letters; built from the literal
         // alone, the string would stop at the first one.
         std::string kv = str(std::string("general.alignment\0\0", 19));
         put(kv, GGUF_TYPE_UINT8, 4);
         put(kv, 32, 1);
         s.kvs[1] = kv;
       }, "general.alignment is not a 32-bit unsigned number"},
      {"names equal up to a NUL", [](Recipe& s) { s.tensors[1].name = std::string("a\0b", 3); }, "tensor 'a' appears twice"},
      {"offset off the alignment", [](Recipe& s) { s.tensors[1].offset = 32; },
       "tensor 'b' is at offset 32, expected 64"},
      {"data cut short", [](Recipe& s) { s.cut = 1; }, "tensor 'b' lies beyond the end of the file"},
      {"tensor table cut short", [](Recipe& s) { s.tensors.clear(); s.tensor_count = 1; },
       "file ends inside the name of tensor 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh recipe each round, so one case's change does not reach the next.
    Recipe recipe = valid();
    c.change(recipe);
    const std::string bytes = build(recipe);
    const auto path = dir.path() / "case.gguf";
    {
      // The inner block closes the file, and so flushes it, before it is opened again for reading.
      // "wb" empties what the previous case left at the same path.
      File out(std::fopen(path.c_str(), "wb"));
      std::fwrite(bytes.data(), 1, bytes.size(), out.get());
    }
    File file(std::fopen(path.c_str(), "rb"));
    auto checked = check_gguf_file(file.get());
    // ggml's reader gets this same handle further down and reads from where it stands, so the
    // check has to put the position back.
    EXPECT_EQ(std::ftell(file.get()), 0) << "the position is kept";
    if (!c.error.empty()) {
      // An assertion, not an expectation: error() may not be called on a result that holds a
      // value. A failure here ends the whole test, later cases included.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
      continue;
    }
    ASSERT_TRUE(checked) << checked.error();
    // With no ggml context asked for, the reader parses the header, metadata and tensor table but
    // loads no tensor data.
    gguf_init_params params{/*no_alloc=*/true, /*ctx=*/nullptr};
    std::unique_ptr<gguf_context, decltype(&gguf_free)> ctx(gguf_init_from_file_ptr(file.get(), params), gguf_free);
    EXPECT_NE(ctx, nullptr) << "ggml's reader takes what the check accepts";
  }
}

// A generated chat model, as the tests load it, holds together.
TEST(GgufFile, GeneratedModelPasses) {
  // Both models share one folder, so the architecture also serves as the file name to keep them
  // apart.
  testing::TempDir dir;
  for (const char* architecture : {"llama", "qwen2"}) {
    fixtures::ModelRecipe recipe;
    recipe.architecture = architecture;
    testing::ModelFiles files = testing::make_model(dir, architecture, recipe);
    File file(std::fopen(files.model.c_str(), "rb"));
    auto checked = check_gguf_file(file.get());
    EXPECT_TRUE(checked) << architecture << ": " << checked.error();
  }
}

}  // namespace
}  // namespace voxalune::llm
