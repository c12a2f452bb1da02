/*
 * Provides the real clock, the shared random source and the back-off arithmetic. SteadyClock waits
 * on an Asio timer and returns a function that cuts the wait short. default_random wraps one
 * engine behind a mutex. RetryBackoff keeps a start time and a current interval: reset goes before
 * the first attempt, and each next_wait call after a failure gives a jittered wait and then grows
 * the interval.
 */
#include "retry.h"

#include <mutex>
#include <random>

namespace pell::ai {

namespace {

class SteadyClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }

  // The handler ignores the error code, so `done` runs both on expiry and after the cut's cancel.
  // Because there is a single async_wait, `done` runs once. Both lambdas hold the timer, which
  // keeps it alive until each has run.
  std::function<void()> sleep(asio::io_context& io, Nanos wait, std::function<void()> done) override {
    // The timer lives on a strand of its own, so a cut from another thread
    // never races its handler.
    auto strand = asio::make_strand(io);
    auto timer = std::make_shared<asio::steady_timer>(strand, wait);
    timer->async_wait([timer, done = std::move(done)](const asio::error_code&) { done(); });
    return [timer, strand] { asio::post(strand, [timer] { timer->cancel(); }); };
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  // One instance for the process, created on the first call.
  static auto clock = std::make_shared<SteadyClock>();
  return clock;
}

RandomSource default_random() {
  struct Generator {
    std::mutex mu;
    std::mt19937_64 engine{std::random_device{}()};
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
  };
  // Shared so that every copy of the returned function draws from the same engine under the same
  // mutex.
  auto generator = std::make_shared<Generator>();
  return [generator] {
    std::lock_guard lock(generator->mu);
    return generator->uniform(generator->engine);
  };
}

void RetryBackoff::reset(Clock::TimePoint now) {
  start = now;
  current_interval = initial_interval;
}

// With the defaults, the first call spreads 500 ms by ±250 ms, so r = 0.5 gives 250 ms + 0.5 ×
// (500 ms + 1 ns), which is 500 ms after truncation; the interval then grows to 750 ms.
std::optional<Nanos> RetryBackoff::next_wait(Clock::TimePoint now, double r) {
  Nanos elapsed = now - start;
  // Already past the limit: return before growing the interval.
  if (elapsed > max_elapsed_time) return std::nullopt;
  double current = static_cast<double>(current_interval.count());
  double delta = randomization_factor * current;
  double low = current - delta, high = current + delta;
  // The +1 ns lets r just below 1 reach the top: 0.9999999999 × 500000001 ns plus 250 ms truncates
  // to 750 ms.
  Nanos wait(static_cast<int64_t>(low + r * (high - low + 1)));
  // Compares against 60 s / 1.5 = 40 s instead of multiplying first, so once the interval reaches
  // 40 s it is set to exactly 60 s.
  if (current >= static_cast<double>(max_interval.count()) / multiplier) {
    current_interval = max_interval;
  } else {
    current_interval = Nanos(static_cast<int64_t>(current * multiplier));
  }
  // Checked after the interval has grown. The test is strictly greater, so a wait ending exactly
  // at 900 s, such as 899.5 s + 500 ms, is still given.
  if (elapsed + wait > max_elapsed_time) return std::nullopt;
  return wait;
}

}  // namespace pell::ai
