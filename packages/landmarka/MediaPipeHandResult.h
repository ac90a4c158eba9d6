#pragma once

#include <cstdint>
#include <vector>

#include "packages/landmarka/MediaPipeLandmark.h"

namespace kanvel::landmarka {

struct MediaPipeHand {
  float score = 0;                       // confidence of the handedness category
  bool isRightHand = false;              // the category was named "Right" exactly
  std::vector<LandmarkPoint> normalized;  // up to 21; x, y in 0..1 of the image, top-left origin
  std::vector<LandmarkPoint> world;       // up to 21, metres in the library's world space

  bool operator==(const MediaPipeHand&) const = default;
};

struct MediaPipeHandResult {
  std::vector<MediaPipeHand> hands;  // in the library's order
  int64_t imageWidth = 0;
  int64_t imageHeight = 0;
  double inferMs = 0;

  bool operator==(const MediaPipeHandResult&) const = default;
};

}  // namespace kanvel::landmarka
