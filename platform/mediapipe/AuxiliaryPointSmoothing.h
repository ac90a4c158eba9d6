#pragma once

#include <array>
#include <cstdint>

#include "platform/mediapipe/Geometry.h"
#include "platform/mediapipe/OneEuroFilter.h"

// The pose's next square comes from the landmark model's two auxiliary points, which wander by a few
// per cent from frame to frame even on a still body: followed as given, the square drifts and
// shrinks until the model no longer sees a person. Smoothed, in pixels, by a One-Euro filter whose
// speed is measured in units of the points' own spread, it holds still for a still body and keeps up
// with a moving one. This is MediaPipe's own pose graph, which the reference output came from.
namespace kanvel::mediapipe {

class AuxiliaryPointSmoothing {
 public:
  struct Points {
    Point2 centre;
    Point2 sizeAndRotation;
    bool operator==(const Points&) const = default;
  };

  AuxiliaryPointSmoothing();

  // The points of this frame (normalised to a frame of `size`), smoothed with those before.
  Points apply(const Points& points, ImageSize size, std::int64_t timestampMs);

 private:
  std::array<OneEuroFilter, 4> filters_;  // x and y of each point
};

}  // namespace kanvel::mediapipe
