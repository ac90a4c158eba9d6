#include "tracking/records/TrackingSnapshot.h"

#include <cmath>

namespace kanvel {

namespace {
constexpr float kExpressionEpsilon = 0.0001f;
constexpr float kIdentityTolerance = 0.001f;
}  // namespace

bool TrackingSnapshot::hasNonZeroExpression() const {
  if (tongueOut > kExpressionEpsilon) return true;
  if (std::fabs(angleYaw) > kExpressionEpsilon || std::fabs(anglePitch) > kExpressionEpsilon ||
      std::fabs(angleRoll) > kExpressionEpsilon) {
    return true;
  }
  return std::any_of(blendshapes.begin(), blendshapes.end(),
                     [](const BlendshapeValue& b) { return std::fabs(b.value) > kExpressionEpsilon; });
}

bool TrackingSnapshot::isApproxIdentityRotation(std::span<const float> values, float eps) {
  if (values.size() < 9) return true;
  static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (size_t i = 0; i < 9; ++i) {
    // Written as "not within" so that a NaN element counts as off the identity.
    if (!(std::fabs(values[i] - kIdentity[i]) <= eps)) return false;
  }
  return true;
}

void TrackingSnapshot::applyPose(std::span<const float> rotation, std::span<const float> translation, float roll,
                                 float pitch, float yaw) {
  // The engine reports a bare identity rotation on frames where it has no pose; keep the real pose
  // the snapshot already holds rather than snapping the head back to straight ahead.
  const bool newIsIdentity = isApproxIdentityRotation(rotation, kIdentityTolerance);
  const bool currentIsIdentity = isApproxIdentityRotation(poseRotation, kIdentityTolerance);
  if (newIsIdentity && !currentIsIdentity) return;
  poseRotation.assign(rotation.begin(), rotation.end());
  poseTranslation.assign(translation.begin(), translation.end());
  angleRoll = roll;
  anglePitch = pitch;
  angleYaw = yaw;
}

void TrackingSnapshot::applyBlendshapes(const std::vector<std::string>& names, std::span<const float> values) {
  std::vector<BlendshapeValue> result;
  result.reserve(names.size());
  for (const auto& name : names) result.push_back(BlendshapeValue{name, 0});
  const size_t paired = std::min(names.size(), values.size());
  for (size_t i = 0; i < paired; ++i) result[i].value = values[i];
  blendshapes = std::move(result);
  blendshapeNames.reset();
}

void TrackingSnapshot::applyBlendshapes(const BlendshapeNameList& names, std::span<const float> values) {
  static const std::vector<std::string> none;
  applyBlendshapes(names ? *names : none, values);
  blendshapeNames = names;
}

void TrackingSnapshot::restBlendshapes(const BlendshapeNameList& names) { applyBlendshapes(names, {}); }

void TrackingSnapshot::applyLandmarks(std::span<const float> numbers) {
  if (numbers.size() < 2) return;
  landmarks.clear();
  landmarks.reserve(numbers.size() / 2);
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) landmarks.push_back(Vec2f{numbers[i], numbers[i + 1]});
}

void TrackingSnapshot::applyMesh(std::span<const float> numbers) {
  if (numbers.size() < 3) return;
  meshVertices.clear();
  meshVertices.reserve(numbers.size() / 3);
  for (size_t i = 0; i + 2 < numbers.size(); i += 3) {
    meshVertices.push_back(Vec3f{numbers[i], numbers[i + 1], numbers[i + 2]});
  }
}

}  // namespace kanvel
