#include "tracking/hands/PosePlausibility.h"

#include <algorithm>
#include <cmath>

namespace kanvel::pose_plausibility {

namespace {

// The hands' points are stored as whole-frame normalised coordinates times this.
constexpr float kHandScale = 224.0f;
constexpr size_t kLeftShoulder = 11, kRightShoulder = 12;

bool finite2(const Vec3f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::optional<float> shoulderWidthPixels(const PoseTrackingSnapshot& pose, int64_t imageWidth, int64_t imageHeight) {
  if (pose.normalized.size() <= kRightShoulder) return std::nullopt;
  const auto& a = pose.normalized[kLeftShoulder];
  const auto& b = pose.normalized[kRightShoulder];
  if (!finite2(a) || !finite2(b)) return std::nullopt;
  return std::hypot((a.x - b.x) * static_cast<float>(imageWidth), (a.y - b.y) * static_cast<float>(imageHeight));
}

float handSpanPixels(const HandTrackingSnapshot::Hand& hand, int64_t imageWidth, int64_t imageHeight) {
  if (hand.xyz.size() < 21) return 0;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto& p : hand.xyz) {
    if (!finite2(p)) continue;
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  if (minX > maxX) return 0;
  const float width = (maxX - minX) / kHandScale * static_cast<float>(imageWidth);
  const float height = (maxY - minY) / kHandScale * static_cast<float>(imageHeight);
  return std::max(width, height);
}

bool fitsHands(const PoseTrackingSnapshot& pose, const std::vector<HandTrackingSnapshot::Hand>& hands,
               int64_t imageWidth, int64_t imageHeight) {
  const auto shoulders = shoulderWidthPixels(pose, imageWidth, imageHeight);
  if (!shoulders) return true;
  return std::none_of(hands.begin(), hands.end(), [&](const HandTrackingSnapshot::Hand& hand) {
    return *shoulders < kMinShoulderToHandSpan * handSpanPixels(hand, imageWidth, imageHeight);
  });
}

bool showsItsPerson(const PoseTrackingSnapshot& pose) {
  constexpr size_t kNose = 0;
  if (pose.normalized.size() <= kRightShoulder) return true;
  const auto inside = [](const Vec3f& p) { return finite2(p) && p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; };
  return inside(pose.normalized[kNose]) || inside(pose.normalized[kLeftShoulder]) || inside(pose.normalized[kRightShoulder]);
}

}  // namespace kanvel::pose_plausibility
