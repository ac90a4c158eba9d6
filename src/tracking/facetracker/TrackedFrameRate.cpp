#include "tracking/facetracker/TrackedFrameRate.h"

#include <cstddef>

namespace kanvel {

void TrackedFrameRate::add(double seconds) {
  if (!times_.empty() && !(seconds > times_.back())) reset();
  times_.push_back(seconds);
  // Keeps one frame at or before the window's start: the intervals counted are those ending inside it.
  const double windowStart = seconds - kWindowSeconds;
  while (times_.size() > 2 && times_[1] <= windowStart) times_.pop_front();
  const std::size_t count = times_.size();
  if (count < 2) {
    rate_ = 0;
    return;
  }
  rate_ = static_cast<double>(count - 1) / (seconds - times_.front());
}

void TrackedFrameRate::reset() {
  times_.clear();
  rate_ = 0;
}

}  // namespace kanvel
