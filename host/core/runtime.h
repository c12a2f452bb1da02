// The async runtime: a few worker threads for tasks and timers (Asio), and a
// blocking pool of at most 512 threads for file and network work that blocks.
// Waits and timers go through io(), so they never hold a thread.
#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pell {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 0, unsigned max_blocking = 512);
  ~Runtime();  // finishes queued work, then joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a task on a worker thread.
  void spawn(std::function<void()> task);
  // Runs a blocking job on the blocking pool.
  void spawn_blocking(std::function<void()> job);
  // Runs `task` on a worker and waits for its result (used from the main thread).
  template <class F>
  auto block_on(F task) -> decltype(task()) {
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto future = packaged.get_future();
    spawn([&packaged] { packaged(); });
    return future.get();
  }

  asio::io_context& io() { return io_; }

 private:
  void blocking_worker();

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;

  std::mutex blocking_mu_;
  std::condition_variable blocking_cv_;
  std::deque<std::function<void()>> blocking_queue_;  // guarded by blocking_mu_
  std::vector<std::thread> blocking_threads_;         // guarded by blocking_mu_
  unsigned idle_blocking_ = 0;                        // guarded by blocking_mu_
  unsigned max_blocking_;
  bool stopping_ = false;  // guarded by blocking_mu_
};

}  // namespace pell
