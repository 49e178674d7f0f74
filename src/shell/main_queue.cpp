/*
 * Passes closures from other threads to the thread that created the queue. Calls made on that
 * thread run inline; others go through enqueue, which keeps at most one idle source scheduled, and
 * drain runs the batch in order of arrival. The mutex guards the job list and both flags but is
 * not held while jobs run, so a job may queue more work.
 */
#include "shell/main_queue.h"

#include <glib.h>

namespace voxalune::shell {

namespace {
constexpr const char* kStoppedText = "the event loop is not running";
}

std::shared_ptr<MainQueue> MainQueue::create() { return std::shared_ptr<MainQueue>(new MainQueue()); }

std::expected<void, std::string> MainQueue::run(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return {};
  }
  return enqueue(Job{std::move(work), nullptr});
}

std::expected<void, std::string> MainQueue::run_and_wait(std::function<void()> work) {
  // Waiting here on the main thread would block the loop that has to run the job.
  if (on_main_thread()) {
    work();
    return {};
  }
  auto waiter = std::make_shared<Waiter>();
  if (auto queued = enqueue(Job{std::move(work), waiter}); !queued) return queued;
  std::unique_lock lock(waiter->mutex);
  waiter->done_signal.wait(lock, [&] { return waiter->done; });
  if (!waiter->error.empty()) return std::unexpected(waiter->error);
  return {};
}

std::expected<void, std::string> MainQueue::enqueue(Job job) {
  std::lock_guard lock(mutex_);
  if (stopped_) return std::unexpected(kStoppedText);
  jobs_.push_back(std::move(job));
  if (!scheduled_) {
    scheduled_ = true;
    // The source keeps the queue alive until it has run.
    auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
          return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
  }
  return {};
}

void MainQueue::drain() {
  std::deque<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
    // Cleared under the same lock as the swap, so a job added from now on schedules a new source.
    scheduled_ = false;
  }
  for (Job& job : jobs) {
    job.work();
    if (job.waiter) {
      std::lock_guard lock(job.waiter->mutex);
      job.waiter->done = true;
      job.waiter->done_signal.notify_all();
    }
  }
}

void MainQueue::stop() {
  std::deque<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    jobs.swap(jobs_);
  }
  // Jobs without a waiter are dropped without running.
  for (Job& job : jobs) {
    if (!job.waiter) continue;
    std::lock_guard lock(job.waiter->mutex);
    job.waiter->done = true;
    job.waiter->error = kStoppedText;
    job.waiter->done_signal.notify_all();
  }
}

}  // namespace voxalune::shell
