#pragma once

#include <cstdint>

namespace kanvel {

// One face rectangle, normalised 0..1 to the frame with the origin at the bottom-left corner.
struct DetectedFaceRect {
  float x = 0;       // left edge
  float y = 0;       // bottom edge, measured from the bottom of the image
  float width = 0;
  float height = 0;
  float roll = 0;    // radians, 0 when the detector gives none
  float pitch = 0;
  float yaw = 0;
  int64_t detectorFaceID = -1;  // -1 when the detector assigns none

  bool operator==(const DetectedFaceRect&) const = default;
};

}  // namespace kanvel
