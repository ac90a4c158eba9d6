#include "platform/facekit/FrontalMesh.h"

#include <algorithm>
#include <cmath>

namespace kanvel::facekit {

namespace {

// The nose's base, under its tip.
constexpr int kNoseBase = 94;

struct Level {
  double originX, originY, cosine, sine;
  // Along the eye line, and across it downward.
  std::pair<double, double> of(const MeshPoint& p) const {
    const double x = p.x - originX, y = p.y - originY;
    return {x * cosine + y * sine, -x * sine + y * cosine};
  }
};

Level levelOf(const Mesh& points) {
  const auto& a = points[mesh::rightEyeOuter];
  const auto& b = points[mesh::leftEyeOuter];
  const double length = std::max(std::hypot(b.x - a.x, b.y - a.y), 1e-6);
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (b.x - a.x) / length, (b.y - a.y) / length};
}

}  // namespace

double FrontalMesh::proportion(const Mesh& points, const HeadPose& pose) {
  const Level level = levelOf(points);
  const auto [ax, ay] = level.of(points[mesh::rightEyeOuter]);
  const auto [bx, by] = level.of(points[mesh::leftEyeOuter]);
  const auto [nx, ny] = level.of(points[kNoseBase]);
  const double width = std::abs(bx - ax) / std::max(std::cos(pose.yaw), 0.2);
  const double height = (ny - (ay + by) / 2) / std::max(std::cos(pose.pitch), 0.2);
  return height > 1e-6 ? width / height : 0;
}

Mesh FrontalMesh::level(const Mesh& points, const HeadPose& pose) {
  const double now = proportion(points, pose);
  double widening = 1;
  if (now > 0) {
    restProportion_.update(now);
    widening = std::clamp(restProportion_.median() / now, kLeastWidening, kMostWidening);
  }
  widening_ = widening;
  const Level level = levelOf(points);
  Mesh out = points;
  for (auto& p : out) {
    const auto [x, y] = level.of(p);
    // Level, about the eyes' middle; the model reads no absolute place or size.
    p.x = level.originX + x * widening, p.y = level.originY + y;
  }
  return out;
}

}  // namespace kanvel::facekit
