#pragma once

#include <tuple>

namespace kanvel::landmarka {

// A region of the image in normalised coordinates (0..1 of width and height, top-left origin).
struct MediaPipeROI {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  std::tuple<float, float, float, float> values() const { return {left, top, right, bottom}; }

  bool operator==(const MediaPipeROI&) const = default;
};

}  // namespace kanvel::landmarka
