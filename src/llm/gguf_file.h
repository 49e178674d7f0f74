#pragma once
// The structural check of a GGUF file, made before ggml's reader sees it: that reader aborts
// the process on some malformed files (an empty key, a dimension of 0, an alignment of the
// wrong type), so nothing reaches it that does not hold together.
#include <cstdio>
#include <expected>
#include <string>

namespace voxalune::llm {

// Checks the file from its current position to its end: header, metadata, tensor table and
// the place of every tensor's data. The position is where it was when the call returns.
std::expected<void, std::string> check_gguf_file(std::FILE* file);

}  // namespace voxalune::llm
