/*
 * Walks the bytes one sequence at a time and describes the first invalid one, or returns nothing
 * when all are valid, as for empty input.
 */
#include "stt/text.h"

#include "util/utf8.h"

namespace voxalune::stt {

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const utf8::Step step = utf8::step(bytes, at);
    if (step.valid) {
      at += step.length;
      continue;
    }
    // A byte offset, not a character count.
    std::string text = "Invalid UTF-8 detected in a string from Whisper. Index: " + std::to_string(at);
    if (!step.cut_short) text += ", Length: " + std::to_string(step.length);
    return text + ".";
  }
  return std::nullopt;
}

}  // namespace voxalune::stt
