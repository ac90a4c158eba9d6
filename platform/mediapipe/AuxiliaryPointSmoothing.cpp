#include "platform/mediapipe/AuxiliaryPointSmoothing.h"

#include <algorithm>
#include <cmath>

namespace kanvel::mediapipe {

namespace {

constexpr OneEuroSettings kAuxiliarySettings{0.01, 1.0, 1.0, 30.0};
constexpr double kMinObjectScale = 1e-6;

}  // namespace

AuxiliaryPointSmoothing::AuxiliaryPointSmoothing()
    : filters_{OneEuroFilter(kAuxiliarySettings), OneEuroFilter(kAuxiliarySettings), OneEuroFilter(kAuxiliarySettings),
               OneEuroFilter(kAuxiliarySettings)} {}

AuxiliaryPointSmoothing::Points AuxiliaryPointSmoothing::apply(const Points& points, ImageSize size,
                                                              std::int64_t timestampMs) {
  const double width = size.width, height = size.height;
  const double ax = points.centre.x * width, ay = points.centre.y * height;
  const double bx = points.sizeAndRotation.x * width, by = points.sizeAndRotation.y * height;
  // The size of what the points span: the mean of their box's sides.
  const double scale = std::max((std::abs(ax - bx) + std::abs(ay - by)) / 2, kMinObjectScale);
  const double valueScale = 1 / scale;
  const auto smooth = [&](std::size_t i, double v) { return filters_[i].apply(timestampMs, valueScale, v); };
  return {{static_cast<float>(smooth(0, ax) / width), static_cast<float>(smooth(1, ay) / height)},
          {static_cast<float>(smooth(2, bx) / width), static_cast<float>(smooth(3, by) / height)}};
}

}  // namespace kanvel::mediapipe
