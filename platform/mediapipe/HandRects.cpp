/*
 * Builds the square the landmark model looks at, either from a palm box or from a hand's
 * landmarks. Both ways find the hand's rotation and an unenlarged box first, then leave the shift
 * and enlargement to transformRect.
 */
#include "platform/mediapipe/HandRects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/mediapipe/RoiMath.h"

namespace kanvel::mediapipe {

namespace {

constexpr int kPalmWristKeypoint = 0;
constexpr int kPalmMiddleBaseKeypoint = 2;
constexpr RectTransformation kPalmToHand{2.6f, 0.0f, -0.5f};
constexpr RectTransformation kLandmarksToHand{2.0f, 0.0f, -0.1f};
// The wrist and the first two joints of each finger: they move with the palm, not with the fingertips.
constexpr std::array<int, 12> kPartialHand{0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18};

struct Pixel {
  float x = 0, y = 0;
};

// Angles and lengths need pixels, since normalised units differ per axis: in a 1280 by 720 frame,
// 0.1 is 128 pixels across but 72 down.
Pixel toPixels(Point3 p, ImageSize size) {
  return {p.x * static_cast<float>(size.width), p.y * static_cast<float>(size.height)};
}

Pixel rotated(Pixel p, float c, float s) { return {c * p.x - s * p.y, s * p.x + c * p.y}; }

}  // namespace

RotatedRect handRectFromPalm(const Detection& palm, ImageSize size) {
  RotatedRect rect{palm.box.xMin + palm.box.width / 2, palm.box.yMin + palm.box.height / 2, palm.box.width,
                   palm.box.height, 0};
  // Without the middle finger's keypoint there is no direction to measure, and the box stays
  // unrotated.
  if (palm.keypoints.size() > kPalmMiddleBaseKeypoint) {
    rect.rotation = rotationFromPoints(palm.keypoints[kPalmWristKeypoint], palm.keypoints[kPalmMiddleBaseKeypoint],
                                       kPi / 2, size);
  }
  return transformRect(rect, kPalmToHand, size);
}

RotatedRect handRectFromLandmarks(std::span<const Point3> landmarks, ImageSize size) {
  // The indices below reach 18, but anything short of a full hand gives a default rectangle.
  if (landmarks.size() < 21) return {};
  const auto at = [&](int i) { return toPixels(landmarks[static_cast<std::size_t>(i)], size); };
  const Pixel wrist = at(0);
  const Pixel index = at(5), middle = at(9), ring = at(13);
  // The middle finger's base weighs one half, the index and ring bases a quarter each.
  const Pixel towards{((index.x + ring.x) / 2 + middle.x) / 2, ((index.y + ring.y) / 2 + middle.y) / 2};
  // Image y grows downwards, hence the minus. With the wrist at (100, 200) and the fingers towards
  // (100, 100), atan2 gives a quarter turn and the rotation is 0; towards (200, 200) it is a
  // quarter turn.
  const float rotation = normalizeRadians(kPi / 2 - std::atan2(-(towards.y - wrist.y), towards.x - wrist.x));

  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
  for (int i : kPartialHand) {
    const Pixel p = at(i);
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  // Used only as the pivot for the turn below, not as the centre of the result.
  const Pixel axisCentre{(minX + maxX) / 2, (minY + maxY) / 2};

  // The box of the points in the hand's own upright frame.
  const float c = std::cos(rotation), s = std::sin(rotation);
  float rMinX = std::numeric_limits<float>::max(), rMinY = rMinX;
  float rMaxX = std::numeric_limits<float>::lowest(), rMaxY = rMaxX;
  for (int i : kPartialHand) {
    const Pixel p = at(i);
    // The negated sine turns the points back by the hand's rotation, so that the hand stands
    // upright while its box is measured.
    const Pixel q = rotated({p.x - axisCentre.x, p.y - axisCentre.y}, c, -s);
    rMinX = std::min(rMinX, q.x), rMaxX = std::max(rMaxX, q.x);
    rMinY = std::min(rMinY, q.y), rMaxY = std::max(rMaxY, q.y);
  }
  // The box's centre is still relative to the pivot and upright, so it is turned forward again
  // before the pivot is added.
  const Pixel boxCentre = rotated({(rMinX + rMaxX) / 2, (rMinY + rMaxY) / 2}, c, s);
  const RotatedRect rect{(axisCentre.x + boxCentre.x) / static_cast<float>(size.width),
                         (axisCentre.y + boxCentre.y) / static_cast<float>(size.height),
                         (rMaxX - rMinX) / static_cast<float>(size.width),
                         (rMaxY - rMinY) / static_cast<float>(size.height), rotation};
  return transformRect(rect, kLandmarksToHand, size);
}

}  // namespace kanvel::mediapipe
