/*
 * Holds the poses found in one frame as plain values; an index means the same landmark in each of
 * a pose's three arrays.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "packages/landmarka/MediaPipeLandmark.h"

namespace kanvel::landmarka {

struct MediaPipePose {
  std::vector<LandmarkPoint> normalized;  // exactly 33
  std::vector<LandmarkPoint> world;       // exactly 33
  std::vector<float> visibility;          // exactly 33

  bool operator==(const MediaPipePose&) const = default;
};

struct MediaPipePoseResult {
  // Empty when the library reported none; detect still succeeds.
  std::vector<MediaPipePose> poses;
  int64_t imageWidth = 0;
  int64_t imageHeight = 0;
  double inferMs = 0;

  bool operator==(const MediaPipePoseResult&) const = default;
};

}  // namespace kanvel::landmarka
