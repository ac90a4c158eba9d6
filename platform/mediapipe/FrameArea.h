#pragma once

#include <optional>

#include "platform/mediapipe/BgraImage.h"
#include "platform/mediapipe/Geometry.h"
#include "platform/mediapipe/LandmarkerTypes.h"
#include "platform/result/Result.h"

// The part of the frame that one detection looks at: the whole frame, or a region clipped by the
// frame's edges. A region that is not a box, or that keeps no pixel of the frame, is refused.
namespace kanvel::mediapipe {

struct FrameArea {
  PixelBox pixels;
  BoundingBox normalised;  // the same, normalised to the frame
  bool operator==(const FrameArea&) const = default;

  bool containsCentreOf(const RotatedRect& rect) const;
};

Result<FrameArea, LandmarkerError> frameArea(const std::optional<FrameRegion>& region, ImageSize size);

}  // namespace kanvel::mediapipe
