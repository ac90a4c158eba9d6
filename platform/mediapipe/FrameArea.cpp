#include "platform/mediapipe/FrameArea.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kanvel::mediapipe {

namespace {

std::string number(float value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string describe(const FrameRegion& r) {
  return "left " + number(r.left) + ", top " + number(r.top) + ", right " + number(r.right) + ", bottom " + number(r.bottom);
}

LandmarkerError refused(const FrameRegion& region, const char* why) {
  return {StatusCode::invalidArgument, std::string("the region (") + describe(region) + ") " + why};
}

}  // namespace

bool FrameArea::containsCentreOf(const RotatedRect& rect) const {
  return rect.xCenter >= normalised.xMin && rect.xCenter <= normalised.xMin + normalised.width &&
         rect.yCenter >= normalised.yMin && rect.yCenter <= normalised.yMin + normalised.height;
}

Result<FrameArea, LandmarkerError> frameArea(const std::optional<FrameRegion>& region, ImageSize size) {
  using R = Result<FrameArea, LandmarkerError>;
  const float width = static_cast<float>(size.width), height = static_cast<float>(size.height);
  if (!region) return R::success({{0, 0, size.width, size.height}, {0, 0, 1, 1}});
  const FrameRegion& r = *region;
  if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
    return R::failure(refused(r, "is not a box of finite numbers"));
  if (r.right <= r.left || r.bottom <= r.top) return R::failure(refused(r, "is empty: right must exceed left and bottom top"));
  const float left = std::clamp(r.left, 0.0f, 1.0f), right = std::clamp(r.right, 0.0f, 1.0f);
  const float top = std::clamp(r.top, 0.0f, 1.0f), bottom = std::clamp(r.bottom, 0.0f, 1.0f);
  const PixelBox pixels{static_cast<int>(std::floor(left * width)), static_cast<int>(std::floor(top * height)),
                        static_cast<int>(std::ceil(right * width)), static_cast<int>(std::ceil(bottom * height))};
  if (right <= left || bottom <= top || pixels.empty()) return R::failure(refused(r, "lies outside the frame"));
  return R::success({pixels, {left, top, right - left, bottom - top}});
}

}  // namespace kanvel::mediapipe
