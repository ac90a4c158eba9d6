#pragma once

#include <deque>

namespace kanvel {

// The face rate: distinct camera frames tracked per second. Each frame is timed by its capture
// time, so a frame that reached the tracker late does not make the next interval look short, and
// the rate never passes the camera's own. The rate is the number of frames in the last
// kWindowSeconds over the time since the frame before them: the window is long enough that a
// clip's 24 frames raised to 30 by repeats (which are not tracked again) read 24, not 23 and 25 in
// turn, and a camera's jitter does not read one frame more. Until a window has passed, the mean
// interval so far. Tracker queue only.
class TrackedFrameRate {
 public:
  static constexpr double kWindowSeconds = 2.0;

  // One tracked frame, captured at `seconds` on a clock that only runs forward. A time that is
  // not after the last one (another clock, a restarted one) starts the count again.
  void add(double seconds);
  double rate() const { return rate_; }
  void reset();

 private:
  std::deque<double> times_;  // oldest first: the window and the frame before it
  double rate_ = 0;
};

}  // namespace kanvel
