/*
 * Implements the Runtime declared in runtime.h. Worker threads all run one io_context, which a
 * work guard keeps alive while it has nothing to do. Blocking jobs go to a queue guarded by a
 * mutex, and a pool drains it, growing on demand up to max_blocking_ threads. The destructor
 * releases the guard and sets stopping_, and blocking threads leave only once the queue is empty.
 */
#include "runtime.h"

namespace pell {

Runtime::Runtime(unsigned workers, unsigned max_blocking)
    : work_(asio::make_work_guard(io_)), max_blocking_(max_blocking) {
  // Zero asks for the hardware's thread count, but never fewer than 2, since hardware_concurrency
  // may answer 0.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  {
    std::lock_guard lock(blocking_mu_);
    stopping_ = true;
  }
  blocking_cv_.notify_all();
  for (auto& t : workers_) t.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(blocking_mu_);
    // The threads are taken out under the lock but joined outside it, because each blocking thread
    // must take blocking_mu_ to see stopping_ and return.
    threads.swap(blocking_threads_);
  }
  for (auto& t : threads) t.join();
}

void Runtime::spawn(std::function<void()> task) { asio::post(io_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) {
  std::lock_guard lock(blocking_mu_);
  blocking_queue_.push_back(std::move(job));
  // A new thread only when the queue outgrows the idle threads.
  if (blocking_queue_.size() > idle_blocking_ && blocking_threads_.size() < max_blocking_) {
    blocking_threads_.emplace_back([this] { blocking_worker(); });
  } else {
    blocking_cv_.notify_one();
  }
}

void Runtime::blocking_worker() {
  std::unique_lock lock(blocking_mu_);
  for (;;) {
    ++idle_blocking_;
    blocking_cv_.wait(lock, [this] { return stopping_ || !blocking_queue_.empty(); });
    --idle_blocking_;
    if (blocking_queue_.empty()) return;  // stopping, and nothing left to run
    auto job = std::move(blocking_queue_.front());
    blocking_queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace pell
