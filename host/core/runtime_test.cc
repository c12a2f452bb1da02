// The runtime runs tasks on workers, blocking jobs side by side, and timers
// without holding a thread.
#include <gtest/gtest.h>

#include <chrono>

#include "host/core/runtime.h"
#include "host/testing/waiting.h"

namespace pell {
namespace {

using namespace std::chrono_literals;

using harness::Tally;

TEST(Runtime, BlockingJobsRunSideBySide) {
  Tally started;
  Tally done;
  Runtime runtime(2);  // ends its threads before the tallies go
  constexpr int kJobs = 20;
  for (int i = 0; i < kJobs; ++i) {
    runtime.spawn_blocking([&] {
      started.add();
      // Every job waits for all the others: they can only all get here when
      // each has a thread of its own.
      if (started.reaches(kJobs)) done.add();
    });
  }
  ASSERT_TRUE(done.reaches(kJobs)) << done.value() << " of " << kJobs << " blocking jobs ran side by side";
}

TEST(Runtime, BlockOnReturnsTheTaskResult) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.block_on([] { return 41 + 1; }), 42);
}

TEST(Runtime, ManyTimersShareTwoWorkers) {
  Tally fired;
  Tally ran;
  Runtime runtime(2);
  constexpr int kTimers = 50;
  std::vector<std::unique_ptr<asio::steady_timer>> timers;
  for (int i = 0; i < kTimers; ++i) {
    timers.push_back(std::make_unique<asio::steady_timer>(runtime.io(), std::chrono::milliseconds(50)));
    timers.back()->async_wait([&](const asio::error_code&) { fired.add(); });
  }
  runtime.spawn([&] { ran.add(); });  // workers stay free while timers wait
  ASSERT_TRUE(ran.reaches(1)) << "a task waited behind the timers";
  ASSERT_TRUE(fired.reaches(kTimers)) << fired.value() << " of " << kTimers << " timers fired";
}

}  // namespace
}  // namespace pell
