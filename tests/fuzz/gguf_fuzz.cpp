// The GGUF check on any file: whatever it accepts, ggml's reader reads without aborting, and
// the vocabulary check runs on it.
#include <gguf.h>

#include <cstdio>
#include <memory>

#include "fuzz.h"
#include "llm/gguf_file.h"
#include "llm/model_weights.h"

using namespace voxalune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb"), std::fclose);
  fuzz::check(file != nullptr, "the input opens as a stream");
  if (!llm::check_gguf_file(file.get())) return 0;
  fuzz::check(std::ftell(file.get()) == 0, "the check keeps the position");
  auto content = llm::GgufContent::read(file.get());
  fuzz::check(content.has_value(), "ggml's reader takes what the check accepts");
  (void)content->architecture();
  (void)content->vocabulary_fault();
  return 0;
}
