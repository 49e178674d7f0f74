#pragma once
// Work handed to the main thread: run at once when the caller is the main thread, otherwise
// queued to the default main context, optionally waiting until it has run.
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace voxalune::shell {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // The calling thread is the main thread from now on.
  static std::shared_ptr<MainQueue> create();

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  std::expected<void, std::string> run(std::function<void()> work);
  std::expected<void, std::string> run_and_wait(std::function<void()> work);
  // After the event loop has ended: no more work is taken, and callers still waiting are
  // released with an error.
  void stop();

 private:
  MainQueue() : main_thread_(std::this_thread::get_id()) {}
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    std::string error;
  };
  struct Job {
    std::function<void()> work;
    std::shared_ptr<Waiter> waiter;
  };
  std::expected<void, std::string> enqueue(Job job);
  void drain();

  const std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool scheduled_ = false;
  bool stopped_ = false;
};

}  // namespace voxalune::shell
