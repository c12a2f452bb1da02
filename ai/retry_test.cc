// The back-off of the model list: intervals, their spread, the cap and the
// overall limit.
#include "ai/retry.h"

#include <gtest/gtest.h>

namespace pell::ai {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryBackoff, IntervalsGrowByHalfToTheCap) {
  RetryBackoff backoff;
  Clock::TimePoint t0{};
  backoff.reset(t0);
  // r = 0.5 lands on the interval itself (plus half a nanosecond, truncated).
  const int64_t expected_ms[] = {500, 750, 1125};
  for (int64_t ms : expected_ms) {
    auto wait = backoff.next_wait(t0, 0.5);
    ASSERT_TRUE(wait);
    EXPECT_EQ(*wait, milliseconds(ms));
  }
  EXPECT_EQ(*backoff.next_wait(t0, 0.5), Nanos(1687500000));
  for (int i = 0; i < 20; ++i) (void)backoff.next_wait(t0, 0.5);
  EXPECT_EQ(backoff.current_interval, seconds(60));
  EXPECT_EQ(*backoff.next_wait(t0, 0.5), seconds(60));
}

TEST(RetryBackoff, WaitSpreadsBetweenHalfAndOneAndAHalf) {
  RetryBackoff low, high;
  low.reset({});
  high.reset({});
  EXPECT_EQ(*low.next_wait({}, 0.0), milliseconds(250));
  EXPECT_EQ(*high.next_wait({}, 0.9999999999), milliseconds(750));
  EXPECT_EQ(*low.next_wait({}, 0.0), milliseconds(375));
}

TEST(RetryBackoff, EndsOnceFifteenMinutesAreUsed) {
  RetryBackoff backoff;
  Clock::TimePoint t0{};
  backoff.reset(t0);
  EXPECT_FALSE(backoff.next_wait(t0 + seconds(900) + Nanos(1), 0.5));  // already past the limit
  backoff.reset(t0);
  EXPECT_TRUE(backoff.next_wait(t0 + seconds(899), 0.0));  // 899 s + 250 ms stays within
}

TEST(RetryBackoff, AWaitThatWouldPassTheLimitEnds) {
  RetryBackoff backoff;
  Clock::TimePoint t0{};
  backoff.reset(t0);
  EXPECT_FALSE(backoff.next_wait(t0 + milliseconds(899800), 0.5));  // + 500 ms > 900 s
  backoff.reset(t0);
  EXPECT_TRUE(backoff.next_wait(t0 + milliseconds(899500), 0.5));   // exactly 900 s is allowed
}

}  // namespace
}  // namespace pell::ai
