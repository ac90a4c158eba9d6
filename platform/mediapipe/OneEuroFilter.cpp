/*
 * Smooths one value over time with a low-pass whose cutoff follows the value's own smoothed speed.
 */
#include "platform/mediapipe/OneEuroFilter.h"

#include <cmath>
#include <numbers>

namespace kanvel::mediapipe {

// The first value passes unchanged, as there is nothing to blend it with.
double OneEuroFilter::LowPass::apply(double value, double alpha) {
  const double filtered = stored ? alpha * value + (1 - alpha) * *stored : value;
  stored = filtered;
  lastRaw = value;
  return filtered;
}

// The weight of the new value: at 30 samples a second and cutoff 1 it is about 0.17.
double OneEuroFilter::alpha(double cutoff) const {
  const double period = 1 / frequency_;
  const double tau = 1 / (2 * std::numbers::pi * cutoff);
  return 1 / (1 + tau / period);
}

double OneEuroFilter::apply(std::int64_t timestampMs, double valueScale, double value) {
  // A repeated or earlier time returns the raw value and leaves the state untouched.
  if (lastTimestampMs_ && timestampMs <= *lastTimestampMs_) return value;
  if (lastTimestampMs_) frequency_ = 1000.0 / static_cast<double>(timestampMs - *lastTimestampMs_);
  lastTimestampMs_ = timestampMs;
  const double speed = value_.lastRaw ? (value - *value_.lastRaw) * valueScale * frequency_ : 0.0;
  const double smoothedSpeed = speed_.apply(speed, alpha(settings_.derivateCutoff));
  const double cutoff = settings_.minCutoff + settings_.beta * std::abs(smoothedSpeed);
  return value_.apply(value, alpha(cutoff));
}

}  // namespace kanvel::mediapipe
