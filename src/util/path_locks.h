#pragma once
// One mutex per file path (made absolute and normalised), alive while someone holds it.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace voxalune {

class PathLocks {
 public:
  // The mutex for the path; lock it yourself. Calls for the same path share one mutex.
  std::shared_ptr<std::mutex> acquire(const std::filesystem::path& path) {
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    std::lock_guard lock(mutex_);
    auto& slot = locks_[absolute.lexically_normal().string()];
    auto held = slot.lock();
    if (!held) {
      held = std::make_shared<std::mutex>();
      slot = held;
    }
    // Forget paths nobody holds any more, so the table does not grow without bound.
    for (auto it = locks_.begin(); it != locks_.end();) it = it->second.expired() ? locks_.erase(it) : std::next(it);
    return held;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

}  // namespace voxalune
