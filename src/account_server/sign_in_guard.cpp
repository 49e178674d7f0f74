#include "account_server/sign_in_guard.h"

#include <algorithm>
#include <cctype>

namespace voxalune::account {

namespace {

// Far more than one person's devices; when a flood of addresses fills it, what is older than the
// memory goes first, then everything (the client-address count still holds the flood back).
constexpr std::size_t kMaxRemembered = 50000;

std::string folded(const std::string& email) {
  std::string key = email;
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

SignInGuard::Slot::~Slot() {
  if (guard_) guard_->release_slot();
}

std::optional<SignInGuard::Slot> SignInGuard::hashing_slot() {
  std::unique_lock lock(slots_mutex_);
  if (hashing_ >= limits_.concurrent_hashes) {
    if (waiting_ >= limits_.queued_hashes) return std::nullopt;
    ++waiting_;
    slot_free_.wait(lock, [this] { return hashing_ < limits_.concurrent_hashes; });
    --waiting_;
  }
  ++hashing_;
  return Slot(*this);
}

void SignInGuard::release_slot() {
  {
    std::lock_guard lock(slots_mutex_);
    --hashing_;
  }
  slot_free_.notify_one();
}

std::chrono::seconds SignInGuard::wait_before_attempt(const std::string& email, const std::string& address) {
  std::lock_guard lock(failures_mutex_);
  auto now = Clock::now();
  return std::max(wait_of(by_email_, folded(email), now), wait_of(by_address_, address, now));
}

void SignInGuard::failed(const std::string& email, const std::string& address) {
  std::lock_guard lock(failures_mutex_);
  auto now = Clock::now();
  note_failure(by_email_, folded(email), limits_.email_failures, now);
  note_failure(by_address_, address, limits_.address_failures, now);
}

void SignInGuard::succeeded(const std::string& email) {
  std::lock_guard lock(failures_mutex_);
  by_email_.erase(folded(email));
}

std::chrono::seconds SignInGuard::wait_of(Book& book, const std::string& key, Clock::time_point now) {
  auto it = book.find(key);
  if (it == book.end() || now >= it->second.blocked_until) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(it->second.blocked_until - now);
}

void SignInGuard::note_failure(Book& book, const std::string& key, int allowed, Clock::time_point now) {
  if (book.size() >= kMaxRemembered && !book.contains(key)) forget_old(book, now);
  Failures& entry = book[key];
  if (entry.count > 0 && now - entry.last > limits_.memory) entry = Failures{};
  ++entry.count;
  entry.last = now;
  if (entry.count < allowed) return;
  // The first wait at the allowed count, then twice as long with each further failure.
  int doublings = std::min(entry.count - allowed, 16);
  auto wait = std::min(limits_.first_wait * (std::int64_t(1) << doublings), limits_.longest_wait);
  entry.blocked_until = now + wait;
}

void SignInGuard::forget_old(Book& book, Clock::time_point now) {
  std::erase_if(book, [&](const auto& entry) { return now - entry.second.last > limits_.memory; });
  if (book.size() >= kMaxRemembered) book.clear();
}

}  // namespace voxalune::account
