#pragma once

// How far each eye's lids are closed, read with where the eyes look. A look down lowers both upper
// lids with the gaze, and the blendshape model reads that as a partly closed eye, one side more than
// the other (the eye it sees less of reads more closed): an avatar would wink at every glance down.
// Where both eyes look down, what the two lids differ by is shared between them, unless one eye is
// closed while the other stays open, which is a wink whatever the gaze.
namespace kanvel::facekit {

struct LidPair {
  double left = 0, right = 0;  // calibrated eyeBlink_L and eyeBlink_R, 0..1
  bool operator==(const LidPair&) const = default;
};

class EyeLids {
 public:
  // The eyeLookDown both eyes share from which the lids are read as one: a glance of about 5 degrees
  // (ARKit's scale, 35 degrees reading 1); below it they are shared in proportion.
  static constexpr double kSharedFromLookDown = 0.15;
  // A wink: one eye at least this closed...
  static constexpr double kWinkClosed = 0.6;
  // ...while the other is no more closed than this.
  static constexpr double kWinkOpen = 0.2;

  // `lookDown` is the lesser of the two eyes' eyeLookDown.
  static LidPair withGaze(const LidPair& lids, double lookDown);
};

}  // namespace kanvel::facekit
