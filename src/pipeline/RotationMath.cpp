#include "pipeline/RotationMath.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <cmath>

namespace kanvel::RotationMath {

Quatf quaternion(const Mat3f& matrix) {
  const auto& m = matrix.m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  Quatf q;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (m[2][1] - m[1][2]) / s;
    q.y = (m[0][2] - m[2][0]) / s;
    q.z = (m[1][0] - m[0][1]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    q.w = (m[2][1] - m[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (m[0][1] + m[1][0]) / s;
    q.z = (m[0][2] + m[2][0]) / s;
  } else if (m[1][1] > m[2][2]) {
    const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    q.w = (m[0][2] - m[2][0]) / s;
    q.x = (m[0][1] + m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (m[1][2] + m[2][1]) / s;
  } else {
    const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    q.w = (m[1][0] - m[0][1]) / s;
    q.x = (m[0][2] + m[2][0]) / s;
    q.y = (m[1][2] + m[2][1]) / s;
    q.z = 0.25f * s;
  }
  return FaceKitBlendshapeUtil::normalized(q);
}

Quatf quaternion(std::span<const float> values) {
  if (values.size() < 9) return Quatf{};
  return quaternion(FaceKitBlendshapeUtil::rotationMatrix(values));
}

namespace {

float sinc(float x) { return x == 0.0f ? 1.0f : std::sin(x) / x; }

float length(float x, float y, float z, float w) { return std::sqrt(x * x + y * y + z * z + w * w); }

}  // namespace

Quatf slerp(const Quatf& q0, const Quatf& in1, float t) {
  Quatf q1 = in1;
  if (q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w < 0) q1 = Quatf{-q1.x, -q1.y, -q1.z, -q1.w};
  // The angle from the chord lengths stays accurate for nearly equal rotations, where acos of the
  // dot product would lose all precision.
  const float theta = 2.0f * std::atan2(length(q0.x - q1.x, q0.y - q1.y, q0.z - q1.z, q0.w - q1.w),
                                        length(q0.x + q1.x, q0.y + q1.y, q0.z + q1.z, q0.w + q1.w));
  const float s = sinc(theta);
  const float a = (1.0f - t) * sinc((1.0f - t) * theta) / s;
  const float b = t * sinc(t * theta) / s;
  const Quatf r{q0.x * a + q1.x * b, q0.y * a + q1.y * b, q0.z * a + q1.z * b, q0.w * a + q1.w * b};
  return FaceKitBlendshapeUtil::normalized(r);
}

}  // namespace kanvel::RotationMath
