#pragma once
// Helpers for tests of the application layer: the lines the debug log gained during a test
// (and the capture of the logging facade's records).
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/debug_log.h"
#include "support/log_capture.h"

namespace voxalune::testing {

// The messages appended to the debug log since construction (the file is shared by every
// process on the machine: look for lines that carry something of the test's own).
class DebugLogTail {
 public:
  DebugLogTail() {
    std::error_code ec;
    auto size = std::filesystem::file_size(app::detail::kDebugLogPath, ec);
    offset_ = ec ? 0 : size;
  }
  std::vector<std::string> messages() const {
    std::ifstream in(app::detail::kDebugLogPath, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      auto close = line.find("] ");
      if (line.starts_with("[") && close != std::string::npos) out.push_back(line.substr(close + 2));
    }
    return out;
  }
  bool contains(const std::string& message) const {
    for (const auto& m : messages())
      if (m == message) return true;
    return false;
  }

 private:
  std::uintmax_t offset_ = 0;
};

}  // namespace voxalune::testing
