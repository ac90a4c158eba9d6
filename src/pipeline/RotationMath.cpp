/*
 * Leaves matrix conversion to FaceKitBlendshapeUtil and does the spherical interpolation itself,
 * with weights built from sinc ratios so that equal rotations need no separate branch.
 */
#include "pipeline/RotationMath.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <cmath>

namespace kanvel::RotationMath {

Quatf quaternion(const Mat3f& matrix) { return FaceKitBlendshapeUtil::quaternion(matrix); }

Quatf quaternion(std::span<const float> values) {
  if (values.size() < 9) return Quatf{};
  return quaternion(FaceKitBlendshapeUtil::rotationMatrix(values));
}

namespace {

// The limit at 0 is 1; without it, equal rotations would divide zero by zero.
float sinc(float x) { return x == 0.0f ? 1.0f : std::sin(x) / x; }

float length(float x, float y, float z, float w) { return std::sqrt(x * x + y * y + z * z + w * w); }

}  // namespace

Quatf slerp(const Quatf& q0, const Quatf& in1, float t) {
  Quatf q1 = in1;
  // q and -q are the same rotation; flipping the sign selects the short arc and keeps theta within
  // about π/2, so the divisor s stays well above zero.
  if (q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w < 0) q1 = Quatf{-q1.x, -q1.y, -q1.z, -q1.w};
  // The angle from the chord lengths stays accurate for nearly equal rotations, where acos of the
  // dot product would lose all precision.
  const float theta = 2.0f * std::atan2(length(q0.x - q1.x, q0.y - q1.y, q0.z - q1.z, q0.w - q1.w),
                                        length(q0.x + q1.x, q0.y + q1.y, q0.z + q1.z, q0.w + q1.w));
  const float s = sinc(theta);
  // Equal to sin((1 - t)·theta) / sin(theta); at theta = 0 the weights become plain 1 - t and t.
  const float a = (1.0f - t) * sinc((1.0f - t) * theta) / s;
  const float b = t * sinc(t * theta) / s;
  const Quatf r{q0.x * a + q1.x * b, q0.y * a + q1.y * b, q0.z * a + q1.z * b, q0.w * a + q1.w * b};
  return FaceKitBlendshapeUtil::normalized(r);
}

}  // namespace kanvel::RotationMath
