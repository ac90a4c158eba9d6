#include "platform/mediapipe/RoiMath.h"

#include <algorithm>
#include <cmath>

namespace kanvel::mediapipe {

float normalizeRadians(float angle) {
  constexpr float twoPi = 2 * kPi;
  return angle - twoPi * std::floor((angle + kPi) / twoPi);
}

float rotationFromPoints(Point2 from, Point2 to, float target, ImageSize size) {
  const float dx = (to.x - from.x) * static_cast<float>(size.width);
  const float dy = (to.y - from.y) * static_cast<float>(size.height);
  return normalizeRadians(target - std::atan2(-dy, dx));
}

RotatedRect transformRect(const RotatedRect& rect, const RectTransformation& t, ImageSize size) {
  const float width = static_cast<float>(size.width);
  const float height = static_cast<float>(size.height);
  RotatedRect out = rect;
  if (rect.rotation == 0) {
    out.xCenter += rect.width * t.shiftX;
    out.yCenter += rect.height * t.shiftY;
  } else {
    const float c = std::cos(rect.rotation);
    const float s = std::sin(rect.rotation);
    const float x = width * rect.width * t.shiftX;
    const float y = height * rect.height * t.shiftY;
    out.xCenter += (x * c - y * s) / width;
    out.yCenter += (x * s + y * c) / height;
  }
  const float longSide = std::max(rect.width * width, rect.height * height);
  out.width = longSide / width * t.scale;
  out.height = longSide / height * t.scale;
  return out;
}

float intersectionOverUnion(const BoundingBox& a, const BoundingBox& b) {
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return 0;
  const float left = std::max(a.xMin, b.xMin);
  const float top = std::max(a.yMin, b.yMin);
  const float right = std::min(a.xMin + a.width, b.xMin + b.width);
  const float bottom = std::min(a.yMin + a.height, b.yMin + b.height);
  if (right <= left || bottom <= top) return 0;
  const float intersection = (right - left) * (bottom - top);
  return intersection / (a.width * a.height + b.width * b.height - intersection);
}

BoundingBox unrotatedBox(const RotatedRect& rect) {
  return {rect.xCenter - rect.width / 2, rect.yCenter - rect.height / 2, rect.width, rect.height};
}

bool overlapsAny(const RotatedRect& rect, const std::vector<RotatedRect>& others, float threshold) {
  for (const auto& other : others) {
    if (intersectionOverUnion(unrotatedBox(rect), unrotatedBox(other)) > threshold) return true;
  }
  return false;
}

RotatedRect letterboxRect(const BoundingBox& area, ImageSize size) {
  const float areaWidth = area.width * static_cast<float>(size.width);
  const float areaHeight = area.height * static_cast<float>(size.height);
  const float side = std::max(areaWidth, areaHeight);
  return {area.xMin + area.width / 2, area.yMin + area.height / 2, side / static_cast<float>(size.width),
          side / static_cast<float>(size.height), 0};
}

Detection detectionInFrame(const Detection& detection, const RotatedRect& letterbox) {
  const auto x = [&](float v) { return letterbox.xCenter + (v - 0.5f) * letterbox.width; };
  const auto y = [&](float v) { return letterbox.yCenter + (v - 0.5f) * letterbox.height; };
  Detection out;
  out.score = detection.score;
  out.box = {x(detection.box.xMin), y(detection.box.yMin), detection.box.width * letterbox.width,
             detection.box.height * letterbox.height};
  out.keypoints.reserve(detection.keypoints.size());
  for (const auto& k : detection.keypoints) out.keypoints.push_back({x(k.x), y(k.y)});
  return out;
}

}  // namespace kanvel::mediapipe
