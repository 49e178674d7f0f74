#pragma once
// Fakes of the platform services for tests of the application layer: a shell that records
// events, window requests, tooltips and exit, and runs main-thread work either inline (every
// caller counts as the main thread) or on a fake main thread of its own; and recording fakes of
// text delivery, the beeps and the global shortcuts. All of them are safe to use from any thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "hang_limit.h"
#include "lib/platform/global_shortcuts.h"
#include "lib/platform/shell.h"
#include "lib/platform/sounds.h"
#include "lib/platform/text_delivery.h"

namespace voxalune::testing {

class FakeShell : public app::Shell {
 public:
  // Inline: run_on_main runs the work at once on the caller's thread.
  // Thread: a fake main thread; work from it runs at once, work from other threads is queued
  // to it (run_on_main returns at once, run_on_main_and_wait waits).
  enum class MainThread { Inline, Thread };

  struct Event {
    std::string name;
    nlohmann::json payload;
    bool operator==(const Event&) const = default;
  };

  explicit FakeShell(MainThread mode = MainThread::Inline) : mode_(mode) {
    if (mode_ == MainThread::Thread) {
      main_ = std::thread([this] { main_loop(); });
      main_id_ = main_.get_id();
    }
  }
  ~FakeShell() override {
    if (main_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      changed_.notify_all();
      main_.join();  // runs what is still queued first
    }
  }
  FakeShell(const FakeShell&) = delete;
  FakeShell& operator=(const FakeShell&) = delete;

  // --- app::Shell ---

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
    }
    changed_.notify_all();
  }

  std::expected<void, std::string> run_on_main(std::function<void()> work) override {
    if (auto refused = handover_refusal()) return std::unexpected(*refused);
    if (mode_ == MainThread::Inline || on_main_thread()) {
      run_counted(work);
      return {};
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back([this, work = std::move(work)] { run_counted(work); });
    }
    changed_.notify_all();
    return {};
  }

  std::expected<void, std::string> run_on_main_and_wait(std::function<void()> work) override {
    if (auto refused = handover_refusal()) return std::unexpected(*refused);
    if (mode_ == MainThread::Inline || on_main_thread()) {
      run_counted(work);
      return {};
    }
    queue_and_wait([this, work = std::move(work)] { run_counted(work); });
    return {};
  }

  std::expected<void, std::string> show_window(std::string_view label) override { return window("show", label); }
  std::expected<void, std::string> hide_window(std::string_view label) override { return window("hide", label); }
  std::expected<void, std::string> focus_window(std::string_view label) override { return window("focus", label); }

  void set_tray_tooltip(std::string_view text) override {
    std::lock_guard lock(mutex_);
    tooltips_.emplace_back(text);
  }

  void exit(int code) override {
    {
      std::lock_guard lock(mutex_);
      exit_code_ = code;
    }
    changed_.notify_all();
  }

  // --- for tests ---

  // Runs work as the main thread would (on the fake main thread in Thread mode) and waits.
  void on_main(std::function<void()> work) {
    if (mode_ == MainThread::Inline || on_main_thread()) {
      work();
      return;
    }
    queue_and_wait(std::move(work));
  }

  // True on the fake main thread (Thread mode); in Inline mode every thread counts.
  bool on_main_thread() const { return mode_ == MainThread::Inline || std::this_thread::get_id() == main_id_; }

  // Makes run_on_main and run_on_main_and_wait fail with this text (none: hand work over again).
  void refuse_handover(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(text);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<nlohmann::json> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const Event& e : events_) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until at least count events of that name were emitted; false if that did not happen
  // within the limit (a safety net for a broken test, not a measurement).
  bool wait_for_event(std::string_view name, std::size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, hang_limit(limit), [&] {
      std::size_t seen = 0;
      for (const Event& e : events_) seen += e.name == name;
      return seen >= count;
    });
  }

  // Window requests as "show main", "hide overlay", ..., in order.
  std::vector<std::string> window_requests() const {
    std::lock_guard lock(mutex_);
    return window_requests_;
  }
  bool visible(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = visible_.find(std::string(label));
    return it != visible_.end() && it->second;
  }
  // The windows that exist (the main window and the overlay unless a test says otherwise).
  void set_windows(std::set<std::string> labels) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(labels);
  }
  void add_window(std::string label) {
    std::lock_guard lock(mutex_);
    windows_.insert(std::move(label));
  }
  bool window_exists(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  std::vector<std::string> tooltips() const {
    std::lock_guard lock(mutex_);
    return tooltips_;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }
  // How many pieces of work ran through run_on_main / run_on_main_and_wait.
  std::size_t main_runs() const {
    std::lock_guard lock(mutex_);
    return main_runs_;
  }

 private:
  void queue_and_wait(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back([work = std::move(work), done] {
        work();
        done->set_value();
      });
    }
    changed_.notify_all();
    finished.wait();
  }

  std::optional<std::string> handover_refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
  }

  void run_counted(const std::function<void()>& work) {
    {
      std::lock_guard lock(mutex_);
      ++main_runs_;
    }
    work();
  }

  std::expected<void, std::string> window(const char* request, std::string_view label) {
    std::lock_guard lock(mutex_);
    const std::string name(label);
    if (!windows_.contains(name)) return std::unexpected("window not found: " + name);
    window_requests_.push_back(std::string(request) + " " + name);
    if (std::string_view(request) == "show") visible_[name] = true;
    if (std::string_view(request) == "hide") visible_[name] = false;
    return {};
  }

  void main_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  const MainThread mode_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::deque<std::function<void()>> queue_;
  std::optional<std::string> refusal_;
  std::set<std::string> windows_{"main", "overlay"};
  std::map<std::string, bool> visible_;
  std::vector<std::string> window_requests_;
  std::vector<std::string> tooltips_;
  std::optional<int> exit_code_;
  std::size_t main_runs_ = 0;
  bool stopping_ = false;
  std::thread main_;
  std::thread::id main_id_;
};

// Records every delivery and clipboard copy; each can be made to fail.
class FakeTextDelivery : public app::TextDelivery {
 public:
  struct Call {
    std::string what;  // "inject" or "clipboard"
    std::string text;
    std::optional<state::InjectionMode> mode;  // inject only
    bool on_main = true;                       // called where the shell says the main thread is
    bool operator==(const Call&) const = default;
  };

  // With a shell, each call records whether it ran on that shell's main thread.
  explicit FakeTextDelivery(const FakeShell* shell = nullptr) : shell_(shell) {}

  std::expected<void, std::string> inject(const std::string& text, state::InjectionMode mode) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"inject", text, mode, !shell_ || shell_->on_main_thread()});
    if (inject_error_) return std::unexpected(*inject_error_);
    return {};
  }
  std::expected<void, std::string> copy_to_clipboard(const std::string& text) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"clipboard", text, std::nullopt, !shell_ || shell_->on_main_thread()});
    if (clipboard_error_) return std::unexpected(*clipboard_error_);
    return {};
  }

  void fail_inject(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    inject_error_ = std::move(error);
  }
  void fail_clipboard(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    clipboard_error_ = std::move(error);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const FakeShell* shell_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<std::string> inject_error_;
  std::optional<std::string> clipboard_error_;
};

// Records the beeps asked for (the real one plays only "start" and "stop").
class FakeSounds : public app::Sounds {
 public:
  void play_beep(std::string_view sound_type) override {
    std::lock_guard lock(mutex_);
    played_.emplace_back(sound_type);
  }
  std::vector<std::string> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> played_;
};

// Keeps registrations by accelerator text; press/release call the handler (unless paused)
// on the caller's thread, as the service's own thread would.
class FakeGlobalShortcuts : public app::GlobalShortcuts {
 public:
  std::expected<void, std::string> register_shortcut(const std::string& accelerator, Handler handler) override {
    std::lock_guard lock(mutex_);
    log_.push_back("register " + accelerator);
    if (auto it = refusals_.find(accelerator); it != refusals_.end()) return std::unexpected(it->second);
    if (handlers_.contains(accelerator)) return std::unexpected("HotKey already registered");
    handlers_[accelerator] = std::move(handler);
    return {};
  }
  std::expected<void, std::string> unregister_shortcut(const std::string& accelerator) override {
    std::lock_guard lock(mutex_);
    log_.push_back("unregister " + accelerator);
    if (handlers_.erase(accelerator) == 0) return std::unexpected("HotKey not registered");
    return {};
  }
  void set_paused(bool paused) override {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  bool paused() const override {
    std::lock_guard lock(mutex_);
    return paused_;
  }

  // Makes register_shortcut of this accelerator fail with the text (as a taken combination).
  void refuse(const std::string& accelerator, std::string error) {
    std::lock_guard lock(mutex_);
    refusals_[accelerator] = std::move(error);
  }
  bool registered(const std::string& accelerator) const {
    std::lock_guard lock(mutex_);
    return handlers_.contains(accelerator);
  }
  std::vector<std::string> registrations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [accelerator, handler] : handlers_) out.push_back(accelerator);
    return out;
  }
  // "register X" / "unregister X" in call order.
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // Fires the handler as a key press / release would; false when nothing is registered or paused.
  bool press(const std::string& accelerator) { return fire(accelerator, app::ShortcutState::Pressed); }
  bool release(const std::string& accelerator) { return fire(accelerator, app::ShortcutState::Released); }

 private:
  bool fire(const std::string& accelerator, app::ShortcutState state) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = handlers_.find(accelerator);
      if (paused_ || it == handlers_.end()) return false;
      handler = it->second;
    }
    handler(state);
    return true;
  }

  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::string> refusals_;
  std::vector<std::string> log_;
  bool paused_ = false;
};

}  // namespace voxalune::testing
