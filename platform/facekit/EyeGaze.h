#pragma once

#include <array>
#include <numbers>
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
  // The eye's full travel from where it usually looks, radians: where ARKit's eye-look shapes read 1.
  // An eye turns about 35 degrees to either side, 25 up and 35 down before the head has to turn with
  // it; the sample clip's glances reach 22 degrees sideways and 8 up or down.
  static constexpr double kFullTravelSideways = 35 * std::numbers::pi / 180;
  static constexpr double kFullTravelUp = 25 * std::numbers::pi / 180;
  static constexpr double kFullTravelDown = 35 * std::numbers::pi / 180;

  // `frame` is the face's frame of `points`; `blinks` the calibrated eyeBlink_L and eyeBlink_R. Both
  // eyes come back with the same pitch, each its own yaw.
  EyePair update(const FaceFrame& frame, const Mesh& points, double blinkLeft, double blinkRight);
  // The one pitch of both eyes, given how well each is seen (0: not at all). Two seen eyes that
  // both look up, or both down, give the wider of their readings: neither overstates a glance, the
  // one that reads less has lost some of it. Eyes that disagree on the way give their mean weighted
  // by how well each is seen; with neither seen, the plain mean.
  static double sharedPitch(const EyePair& eyes, double leftWeight, double rightWeight);
  void restart();

  // One eye's angles in the face's frame, before they are made relative: `first` is the eye's first
  // point of the 68-point layout (36 for the subject's right eye, 42 for the left).
  static EyeAngles measure(const FaceFrame& frame, int first, Point2 iris);

  // The eight eye-look shapes of these angles, on ARKit's scale: 0 where the eye usually looks, 1 at
  // its full travel that way. A performer's own widest glance is not the eye's full travel, so a
  // range learnt from the glances seen (as the other expressions are read) would put every glance
  // near 1.
  static void writeLookShapes(const EyePair& eyes, std::array<float, keys::kBlendshapeCount>& blendshapes);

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
