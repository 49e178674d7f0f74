#pragma once
// Keeps sign-in attempts from crowding out the rest of the service: password hashes (each costs
// tens of megabytes and a good part of a second) run a few at a time behind a short queue, and
// repeated failures for one e-mail address or from one client address are refused for a growing
// while before any hashing.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace voxalune::account {

class SignInGuard {
 public:
  struct Limits {
    std::size_t concurrent_hashes = 2;
    std::size_t queued_hashes = 16;
    // Failures allowed before the waits begin, per e-mail address and per client address.
    int email_failures = 5;
    int address_failures = 20;
    // The first wait; each further failure doubles it, up to the longest.
    std::chrono::seconds first_wait{10};
    std::chrono::seconds longest_wait{300};
    // Failures older than this are forgotten.
    std::chrono::seconds memory{900};
  };

  // Held while one password is hashed or checked.
  class Slot {
   public:
    explicit Slot(SignInGuard& guard) : guard_(&guard) {}
    Slot(Slot&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    SignInGuard* guard_;
  };

  SignInGuard() : SignInGuard(Limits{}) {}
  explicit SignInGuard(Limits limits) : limits_(limits) {}

  // Waits for a hashing slot; none when the queue is full already.
  std::optional<Slot> hashing_slot();

  // How long this e-mail address or client address must wait before it may try again; zero when it may.
  std::chrono::seconds wait_before_attempt(const std::string& email, const std::string& address);
  void failed(const std::string& email, const std::string& address);
  // A success clears the e-mail address's failures (not the client address's: one good account
  // must not reset a guesser's count).
  void succeeded(const std::string& email);

 private:
  using Clock = std::chrono::steady_clock;
  struct Failures {
    int count = 0;
    Clock::time_point last;
    Clock::time_point blocked_until;
  };
  using Book = std::unordered_map<std::string, Failures>;

  void release_slot();
  void note_failure(Book& book, const std::string& key, int allowed, Clock::time_point now);
  std::chrono::seconds wait_of(Book& book, const std::string& key, Clock::time_point now);
  void forget_old(Book& book, Clock::time_point now);

  const Limits limits_;
  std::mutex slots_mutex_;
  std::condition_variable slot_free_;
  std::size_t hashing_ = 0;
  std::size_t waiting_ = 0;

  std::mutex failures_mutex_;
  Book by_email_;
  Book by_address_;
};

}  // namespace voxalune::account
