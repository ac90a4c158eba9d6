/*
 * Carries model points out of the rotated crop, turning them by the rectangle's angle.
 */
#include "platform/mediapipe/LandmarkProjection.h"

#include <cmath>

namespace kanvel::mediapipe {

// The turn is about the crop's centre: with a quarter turn, (1, 0.5) lands half a rectangle height
// below the rectangle's centre.
Point3 projectToFrame(Point3 inCrop, const RotatedRect& rect) {
  const float c = std::cos(rect.rotation);
  const float s = std::sin(rect.rotation);
  const float dx = inCrop.x - 0.5f;
  const float dy = inCrop.y - 0.5f;
  return {rect.xCenter + (c * dx - s * dy) * rect.width, rect.yCenter + (s * dx + c * dy) * rect.height,
          inCrop.z * rect.width};
}

Point3 rotateWorld(Point3 world, const RotatedRect& rect) {
  const float c = std::cos(rect.rotation);
  const float s = std::sin(rect.rotation);
  return {c * world.x - s * world.y, s * world.x + c * world.y, world.z};
}

}  // namespace kanvel::mediapipe
