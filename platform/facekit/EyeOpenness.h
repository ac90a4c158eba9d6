#pragma once

#include <opencv2/core.hpp>

#include "platform/facekit/FaceGeometry.h"

// How open each eye is, read from the eye's own pixels: the landmark model's eyelids barely move
// when the eyes close, but its eye corners hold. Across the middle of the eye, an open eye is dark
// from the upper lid's edge through the iris to the lower lid's edge; a closed one only along its
// lash line.
namespace kanvel::facekit {

// Per eye: the height of the eye's dark band in units of 0.6 of the nose's length; an open eye
// reads about 0.6 to 1, a closed one 0.3 to 0.4.
struct EyeOpenings {
  double left = 0, right = 0;  // the subject's left eye is on the image's right (points 42-47)
  bool operator==(const EyeOpenings&) const = default;
};

class EyeOpenness {
 public:
  static EyeOpenings measure(const cv::Mat& luma, const Shape68& shape);

  // One eye between its image-left corner `c1` and image-right corner `c2`; `verticalUnit` is the
  // length, in pixels, that a result of 1 stands for across the eye.
  static double measureEye(const cv::Mat& luma, Point2 c1, Point2 c2, double verticalUnit);
};

}  // namespace kanvel::facekit
