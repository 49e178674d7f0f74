#pragma once
// Ends the program at once with a line on standard error: for failures the program cannot
// go on from (no destructors run, nothing is flushed but standard error).
#include <cstdio>
#include <cstdlib>
#include <string>

namespace voxalune {

[[noreturn]] inline void fatal(const std::string& text, int status = 101) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace voxalune
