#pragma once

#include <optional>

#include "platform/facekit/AdaptiveFeature.h"
#include "platform/facekit/FaceFrame.h"
#include "platform/facekit/FaceKitKeys.h"
#include "platform/facekit/FaceMeshModel.h"

// Where each eye looks, from the mesh's irises: each iris's centre carried back through the head pose
// into the face's own frame, as the angles of an eyeball behind the eye's corners, against where that
// eye usually looks.
namespace kanvel::facekit {

// Yaw positive toward the image's right, pitch positive upward, radians.
struct EyeAngles {
  double yaw = 0, pitch = 0;
  bool operator==(const EyeAngles&) const = default;
};

struct EyePair {
  EyeAngles left, right;  // the subject's: the left eye is on the image's right
  bool operator==(const EyePair&) const = default;
};

class EyeGaze {
 public:
  // An eye at least this closed (its calibrated blink) shows no iris to follow: its angles hold.
  static constexpr double kClosedBlink = 0.5;

  // `frame` is the face's frame of `points`; `blinks` the calibrated eyeBlink_L and eyeBlink_R.
  EyePair update(const FaceFrame& frame, const Mesh& points, double blinkLeft, double blinkRight);
  void restart();

  // One eye's angles in the face's frame, before they are made relative: `first` is the eye's first
  // point of the 68-point layout (36 for the subject's right eye, 42 for the left).
  static EyeAngles measure(const FaceFrame& frame, int first, Point2 iris);

 private:
  struct Eye {
    AdaptiveFeature yaw, pitch;
    EyeAngles held;
    bool started = false;
  };
  EyeAngles follow(Eye& eye, const EyeAngles& now, bool closed);
  Eye left_, right_;
};

}  // namespace kanvel::facekit
