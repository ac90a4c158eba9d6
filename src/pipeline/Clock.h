#pragma once

#include <chrono>

namespace kanvel {

// A source of time in seconds, injected into everything that ticks, waits or stamps so that a test
// can step it. Which scale a clock answers in is part of its type:
//   AbsoluteClock  wall time, seconds since the reference date 2001-01-01 00:00:00 UTC; use it for
//                  dates that are stored and for rates that the user's clock may legitimately move
//                  (the 60 Hz interpolator, the emotion engine);
//   MonotonicClock seconds on a steady clock with an arbitrary origin; use it for frame rates,
//                  latencies and holds that must never run backwards.
// Main-thread users share one instance; implementations are stateless or own their state.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
};

// Seconds between the Unix epoch and the reference date of absolute time.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

class AbsoluteClock final : public Clock {
 public:
  double now() const override {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - kReferenceDateUnixSeconds;
  }
  // The process-wide instance.
  static AbsoluteClock& shared() {
    static AbsoluteClock clock;
    return clock;
  }
};

class MonotonicClock final : public Clock {
 public:
  double now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  static MonotonicClock& shared() {
    static MonotonicClock clock;
    return clock;
  }
};

// A clock that only moves when told to; for tests, and for replaying recorded input.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0) : now_(start) {}
  double now() const override { return now_; }
  void set(double seconds) { now_ = seconds; }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_;
};

}  // namespace kanvel
