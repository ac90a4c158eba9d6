#pragma once

#include <array>
#include <cstdint>

// Expression and gaze estimates from the 68 points of dlib's face shape (image pixels, y down).
// The measurements are ratios against the distance between the eye centres, so they do not depend
// on the face's size in the frame; the neutral values are those of an average adult face, since the
// engine has no per-user calibration.
namespace kanvel::facekit {

struct Point2 {
  double x = 0, y = 0;
};

using Shape68 = std::array<Point2, 68>;

// A luma plane for the pupil search (may be null: gaze is then left at rest).
struct LumaView {
  const std::uint8_t* data = nullptr;
  int width = 0, height = 0;
  std::size_t bytesPerRow = 0;
};

struct EyeGaze {
  // Pupil offset from the eye's centre, in half eye widths/heights: +x toward the image's right,
  // +y toward the image's top. Both 0 when the pupil cannot be found or the eye is closed.
  double horizontal = 0, vertical = 0;
  bool found = false;
};

struct ExpressionEstimate {
  std::array<float, 51> blendshapes{};  // order of keys::kBlendshapeNames, each within 0..1
  EyeGaze leftEye, rightEye;            // the subject's left eye is on the image's right
  double leftEyeAspect = 0, rightEyeAspect = 0;
};

ExpressionEstimate estimateExpressions(const Shape68& shape, const LumaView& luma);

// Where the darkest blob (the iris and pupil) lies inside the eye outline of points first..first+5.
EyeGaze findPupil(const Shape68& shape, int first, const LumaView& luma);

}  // namespace kanvel::facekit
