#include "packages/focalis/CameraIntrinsics.h"

#include <cmath>

namespace kanvel::focalis {
namespace {

float fieldOfView(float focal, int64_t extent) {
  if (!(focal > 0) || extent < 1) return 0;
  return 2.0f * std::atan(static_cast<float>(extent) / (2.0f * focal)) * 180.0f / kFieldOfViewPi;
}

}  // namespace

float CameraIntrinsics::fovYDegrees() const { return fieldOfView(fy, height); }
float CameraIntrinsics::fovXDegrees() const { return fieldOfView(fx, width); }

CameraIntrinsics CameraIntrinsics::centered(float fx, float fy, int64_t width, int64_t height, std::string source) {
  return {fx, fy, static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f, width, height, std::move(source)};
}

CameraIntrinsics CameraIntrinsics::scaled(int64_t toWidth, int64_t toHeight, bool squarePixels) const {
  const float sx = static_cast<float>(toWidth) / static_cast<float>(width);
  const float sy = static_cast<float>(toHeight) / static_cast<float>(height);
  CameraIntrinsics result = *this;
  result.fy = fy * sy;
  result.fx = squarePixels ? fy * sy : fx * sx;
  result.cx = cx * sx;
  result.cy = cy * sy;
  result.width = toWidth;
  result.height = toHeight;
  return result;
}

}  // namespace kanvel::focalis
