#pragma once

#include <chrono>
#include <compare>

// Two kinds of time that must never be mixed up:
//   MonotonicTime  a steady clock with an arbitrary origin, for frame rates, latencies, holds and
//                  time-outs, which must never run backwards;
//   WallTime       the user's clock, seconds since the Unix epoch, for dates that are stored and for
//                  rates that follow the user's clock (it can jump when the clock is set).
// Both count seconds in double precision, as the stored and sent formats do.
namespace kanvel::time {

using Seconds = std::chrono::duration<double>;

struct MonotonicTimeline {};
struct WallTimeline {};

using MonotonicTime = std::chrono::time_point<MonotonicTimeline, Seconds>;
using WallTime = std::chrono::time_point<WallTimeline, Seconds>;

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference date of the absolute
// times that the tracking records, the live meters and the emotion engine count in.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

inline double secondsSinceReferenceDate(WallTime time) {
  return time.time_since_epoch().count() - kReferenceDateUnixSeconds;
}

inline WallTime wallTimeFromReferenceDate(double seconds) {
  return WallTime(Seconds(seconds + kReferenceDateUnixSeconds));
}

inline double seconds(MonotonicTime time) { return time.time_since_epoch().count(); }

inline MonotonicTime monotonicTime(double seconds) { return MonotonicTime(Seconds(seconds)); }

}  // namespace kanvel::time
