// The exponential back-off of the model list and the clock it waits on. The
// clock and the random source are injectable so tests can check the waits
// without sleeping.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pell::ai {

using Nanos = std::chrono::nanoseconds;

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Runs `done` on `io` after `wait`, holding no thread meanwhile. The returned
  // function cuts the wait short: `done` then runs at once. Thread-safe.
  virtual std::function<void()> sleep(asio::io_context& io, Nanos wait, std::function<void()> done) = 0;
};

// The steady clock, waiting on Asio timers.
std::shared_ptr<Clock> steady_clock();

// Uniform in [0, 1).
using RandomSource = std::function<double()>;
// A generator seeded from the system's entropy. Thread-safe.
RandomSource default_random();

struct RetryBackoff {
  Nanos initial_interval = std::chrono::milliseconds(500);
  Nanos current_interval = initial_interval;
  double randomization_factor = 0.5;
  double multiplier = 1.5;
  Nanos max_interval = std::chrono::seconds(60);
  Nanos max_elapsed_time = std::chrono::seconds(900);
  Clock::TimePoint start{};

  // Before the first attempt.
  void reset(Clock::TimePoint now);
  // After a transient failure at `now`, with `r` uniform in [0, 1): the wait
  // before the next attempt, or nullopt when the time is used up. Grows the
  // current interval.
  std::optional<Nanos> next_wait(Clock::TimePoint now, double r);
};

}  // namespace pell::ai
