#pragma once

#include <array>
#include <optional>

#include "platform/facekit/AdaptiveFeature.h"
#include "platform/facekit/EyeOpenness.h"
#include "platform/facekit/FaceFrame.h"
#include "platform/facekit/FaceGeometry.h"
#include "platform/facekit/GazeModel.h"
#include "platform/facekit/HeadPoseSolver.h"

// The face-kit blendshapes from the landmarks, the eye openings and the pupils. Every measurement is a
// ratio in the face's own frame (roll, size and turn undone by the fitted pose) made relative to the
// performer by its own AdaptiveFeature, so a resting face reads rest for any face shape.
namespace kanvel::facekit {

// Where a pupil sits in its eye, as angles of an eyeball behind the eye corners, against where it
// usually sits: yaw positive toward the image's right, pitch positive upward, radians.
struct EyeAngles {
  double yaw = 0, pitch = 0;
  bool operator==(const EyeAngles&) const = default;
};

struct ExpressionEstimate {
  std::array<float, 51> blendshapes{};  // order of keys::kBlendshapeNames, each within 0..1
  EyeAngles leftEye, rightEye;          // the subject's left eye is on the image's right; the two turn together
  bool operator==(const ExpressionEstimate&) const = default;
};

class ExpressionEstimator {
 public:
  enum Feature : int {
    eyeOpenLeft, eyeOpenRight, lowerLidLeft, lowerLidRight, browInnerLeft, browInnerRight, browOuterLeft,
    browOuterRight, browSteepLeft, browSteepRight, lipGap, jawDrop, mouthWidth, cornerUpLeft, cornerUpRight,
    cornerOutLeft, cornerOutRight, upperLipLeft, upperLipRight, upperLipCentre, lowerLipLeft, lowerLipRight,
    lowerLipChin, upperLipThickness, lowerLipThickness, nostrilLeft, nostrilRight, mouthShift, chinShift,
    cheekWidth, kFeatureCount
  };

  ExpressionEstimator();

  // `shape`: the landmark model's points; `openings`: EyeOpenness of the same face; `pupils` none
  // when the gaze model gave nothing; `pose` the head pose fitted to `shape` through `camera`.
  ExpressionEstimate estimate(const Shape68& shape, const EyeOpenings& openings, const std::optional<Pupils>& pupils,
                              const HeadPose& pose, const CameraMatrix& camera);
  // A new performer, or the same one after a long absence: every baseline starts over.
  void restart();

  // The raw ratios of one face, before they are made relative.
  static std::array<double, kFeatureCount> measure(const FaceFrame& frame, const EyeOpenings& openings);

 private:
  std::array<AdaptiveFeature, kFeatureCount> features_;
  // Each eye's usual yaw and pitch (their medians).
  std::array<AdaptiveFeature, 2> leftRest_, rightRest_;
  EyeAngles held_;
  bool started_ = false;
};

}  // namespace kanvel::facekit
