#include "tracking/filters/OneEuroFilter.h"

#include <algorithm>
#include <cmath>

namespace kanvel {

namespace {
constexpr float kTwoPi = 6.283185f;
constexpr float kCutoffFloor = 0.0001f;
// Bounds on the time step: a stalled or repeated frame must not blow up the speed estimate, and a
// long pause must not let the output jump straight to the new sample.
constexpr float kMinStep = 0.001f;
constexpr float kMaxStep = 0.1f;
}  // namespace

float OneEuroFilter::smoothingFactor(float cutoff, float dt) {
  const float tau = 1.0f / (kTwoPi * std::max(cutoff, kCutoffFloor));
  return std::clamp(1.0f / (1.0f + tau / dt), 0.0f, 1.0f);
}

float OneEuroFilter::filter(float x, float dt) {
  if (!initialized) {
    initialized = true;
    xPrev = x;
    dxPrev = 0;
    return x;
  }
  // Written so that a NaN step counts as the shortest one.
  const float step = dt >= kMaxStep ? kMaxStep : (dt > kMinStep ? dt : kMinStep);
  const float dx = (x - xPrev) / step;
  const float aD = smoothingFactor(dCutoff, step);
  const float edx = aD * dx + (1 - aD) * dxPrev;
  const float cutoff = minCutoff + beta * std::fabs(edx);
  const float a = smoothingFactor(cutoff, step);
  const float y = a * x + (1 - a) * xPrev;
  xPrev = y;
  dxPrev = edx;
  return y;
}

}  // namespace kanvel
