// The runtime runs tasks on workers, blocking jobs side by side, and timers
// without holding a thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

#include "host/core/runtime.h"

namespace pell {
namespace {

TEST(Runtime, BlockingJobsRunSideBySide) {
  Runtime runtime(2);
  constexpr int kJobs = 20;
  std::latch all_started(kJobs);
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i) {
    runtime.spawn_blocking([&] {
      all_started.count_down();
      all_started.wait();  // deadlocks unless every job has a thread of its own
      ++done;
    });
  }
  all_started.wait();
  while (done.load() < kJobs) std::this_thread::yield();
}

TEST(Runtime, BlockOnReturnsTheTaskResult) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.block_on([] { return 41 + 1; }), 42);
}

TEST(Runtime, ManyTimersShareTwoWorkers) {
  Runtime runtime(2);
  constexpr int kTimers = 50;
  std::atomic<int> fired{0};
  std::vector<std::unique_ptr<asio::steady_timer>> timers;
  for (int i = 0; i < kTimers; ++i) {
    timers.push_back(std::make_unique<asio::steady_timer>(runtime.io(), std::chrono::milliseconds(50)));
    timers.back()->async_wait([&](const asio::error_code&) { ++fired; });
  }
  std::atomic<bool> ran{false};
  runtime.spawn([&] { ran = true; });  // workers stay free while timers wait
  while (!ran.load()) std::this_thread::yield();
  while (fired.load() < kTimers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace pell
