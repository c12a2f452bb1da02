// Locks for coroutines on the runtime: a task that waits gives its worker
// thread back, and requests are served strictly in arrival order (a waiting
// writer holds back the readers that come after it, so nobody starves).
#pragma once

#include <asio.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pell {

class FairRwLock {
 public:
  // Releases on destruction; movable.
  class Guard {
   public:
    Guard() = default;
    Guard(FairRwLock* lock, bool exclusive) : lock_(lock), exclusive_(exclusive) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), exclusive_(other.exclusive_) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
        exclusive_ = other.exclusive_;
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (lock_) std::exchange(lock_, nullptr)->unlock(exclusive_);
    }

   private:
    FairRwLock* lock_ = nullptr;
    bool exclusive_ = false;
  };

  asio::awaitable<Guard> read() { return acquire(false); }
  // The read lock at once when it is free and nobody is in line for it.
  std::optional<Guard> try_read() {
    if (!try_acquire(false)) return std::nullopt;
    return Guard(this, false);
  }
  asio::awaitable<Guard> write() { return acquire(true); }

 private:
  struct Waiter {
    bool exclusive;
    std::function<void()> resume;
  };

  asio::awaitable<Guard> acquire(bool exclusive) {
    // Free and nobody in line: take it without suspending (saves a thread hop).
    if (try_acquire(exclusive)) co_return Guard(this, exclusive);
    // Built before the co_await: GCC 12 may destroy temporaries of a co_await
    // expression twice.
    auto granted = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this, exclusive](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto executor = asio::get_associated_executor(*shared);
          enqueue(exclusive, [shared, executor] { asio::post(executor, [shared] { (*shared)(); }); });
        },
        asio::use_awaitable);
    co_await std::move(granted);
    co_return Guard(this, exclusive);
  }

  bool try_acquire(bool exclusive) {
    std::lock_guard lock(mu_);
    if (!queue_.empty() || writer_ || (exclusive && readers_ > 0)) return false;
    if (exclusive) {
      writer_ = true;
    } else {
      ++readers_;
    }
    return true;
  }

  void enqueue(bool exclusive, std::function<void()> resume) {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mu_);
      queue_.push_back({exclusive, std::move(resume)});
      grant_locked(ready);
    }
    for (auto& r : ready) r();
  }

  void unlock(bool exclusive) {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mu_);
      if (exclusive) {
        writer_ = false;
      } else {
        --readers_;
      }
      grant_locked(ready);
    }
    for (auto& r : ready) r();
  }

  // Grants from the front of the queue while the front can run.
  void grant_locked(std::vector<std::function<void()>>& ready) {
    while (!queue_.empty() && !writer_) {
      Waiter& front = queue_.front();
      if (front.exclusive) {
        if (readers_ > 0) return;
        writer_ = true;
      } else {
        ++readers_;
      }
      ready.push_back(std::move(front.resume));
      queue_.pop_front();
    }
  }

  std::mutex mu_;
  std::deque<Waiter> queue_;  // guarded by mu_
  size_t readers_ = 0;        // guarded by mu_
  bool writer_ = false;       // guarded by mu_
};

// An asynchronous mutex with the same first-come, first-served order.
class AsyncMutex {
 public:
  using Guard = FairRwLock::Guard;
  asio::awaitable<Guard> lock() { return lock_.write(); }

 private:
  FairRwLock lock_;
};

}  // namespace pell
