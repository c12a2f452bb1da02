// The runtime runs tasks on workers, blocking jobs side by side, and timers
// without holding a thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "host/core/runtime.h"

namespace pell {
namespace {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `limit` has passed; a failure then shows
// as an assertion with its message, not as a hung test.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Runtime, BlockingJobsRunSideBySide) {
  Runtime runtime(2);
  constexpr int kJobs = 20;
  std::latch all_started(kJobs);
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i) {
    runtime.spawn_blocking([&] {
      all_started.count_down();
      // Every job waits for all the others: they can only all get here when
      // each has a thread of its own.
      if (eventually([&] { return all_started.try_wait(); })) ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return done.load() == kJobs; }))
      << done.load() << " of " << kJobs << " blocking jobs ran side by side";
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
  ASSERT_TRUE(eventually([&] { return ran.load(); })) << "a task waited behind the timers";
  ASSERT_TRUE(eventually([&] { return fired.load() == kTimers; })) << fired.load() << " of " << kTimers << " timers fired";
}

}  // namespace
}  // namespace pell
