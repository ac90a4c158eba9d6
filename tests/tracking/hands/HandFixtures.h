#pragma once

#include <vector>

#include "tracking/records/HandTrackingSnapshot.h"

// Small builders for hands and poses in normalised coordinates.
namespace hand_fixtures {

// 21 points: the wrist at (x, y) and the rest spread within `spread` of it.
inline std::vector<kanvel::Vec3f> handPoints(float x, float y, float spread = 0.05f) {
  std::vector<kanvel::Vec3f> points;
  for (int i = 0; i < 21; ++i) points.push_back({x + spread * (i % 5) / 4.0f, y - spread * (i / 5) / 4.0f, 0});
  return points;
}

inline kanvel::HandTrackingSnapshot::Hand hand(float x, float y, bool right, float score = 0.9f, float spread = 0.05f) {
  kanvel::HandTrackingSnapshot::Hand h;
  h.score = score;
  h.isRightHand = right;
  for (const auto& p : handPoints(x, y, spread)) {
    h.xyz.push_back({p.x * 224, p.y * 224, p.z * 224});
    h.imageXYZ.push_back({p.x * 640, p.y * 480, p.z * 640});
  }
  return h;
}

// A tracked pose with every point invisible except those given.
struct PosePoint {
  size_t index;
  float x, y, visibility;
};
inline kanvel::PoseTrackingSnapshot pose(const std::vector<PosePoint>& points) {
  kanvel::PoseTrackingSnapshot p;
  p.normalized.assign(33, {0.5f, 0.5f, 0});
  p.world.assign(33, {});
  p.visibility.assign(33, 0.0f);
  p.tracked = true;
  for (const auto& point : points) {
    p.normalized[point.index] = {point.x, point.y, 0};
    p.visibility[point.index] = point.visibility;
  }
  return p;
}

}  // namespace hand_fixtures
