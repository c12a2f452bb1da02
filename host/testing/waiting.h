// Waiting in a test for a state that other threads reach, with a limit only a
// hung run meets: the verdict never depends on how fast or busy the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pell::harness {

// Long enough for two loaded cores; a wait that takes it fails its test
// instead of hanging the run.
inline constexpr std::chrono::milliseconds kWaitLimit{30'000};

// A count that threads raise and a test waits on. Any thread.
class Tally {
 public:
  void add(int n = 1) {
    // Notified under the lock: a waiter that sees the count may end the
    // tally's life as soon as it has the lock back.
    std::lock_guard lock(mu_);
    count_ += n;
    cv_.notify_all();
  }
  int value() const {
    std::lock_guard lock(mu_);
    return count_;
  }
  // Waits until the count is at least `target`; false when `limit` passed first.
  bool reaches(int target, std::chrono::milliseconds limit = kWaitLimit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return count_ >= target; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  int count_ = 0;  // guarded by mu_
};

// Checks `condition` until it holds, for a state that nothing announces (a
// pool's line, its idle connections); false when `limit` passed first.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace pell::harness
