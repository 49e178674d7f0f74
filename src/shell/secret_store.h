#pragma once
// The page's two credentials ("vl:token", "vl:agent:key") in the desktop's secret store
// (libsecret). Every operation is asynchronous, runs on the main thread's event loop, and ends
// within the time limit: a missing, locked or silent store is an error for the caller, never a
// wait without end.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace voxalune::shell {

class SecretStore {
 public:
  template <typename T>
  using Done = std::function<void(std::expected<T, std::string>)>;

  explicit SecretStore(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

  static bool allowed_key(std::string_view key);

  // Main thread only; `done` is called once, on the main thread. A value is never logged.
  void get(const std::string& key, Done<std::optional<std::string>> done);
  void set(const std::string& key, const std::string& value, Done<void> done);
  void remove(const std::string& key, Done<void> done);

 private:
  std::chrono::milliseconds time_limit_;
};

}  // namespace voxalune::shell
