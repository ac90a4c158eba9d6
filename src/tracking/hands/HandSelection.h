#pragma once

#include <optional>
#include <vector>

#include "packages/landmarka/MediaPipeROI.h"
#include "tracking/hands/CounterBoolState.h"
#include "tracking/hands/HandTrackerTypes.h"
#include "tracking/hands/MediaPipeHandService.h"
#include "tracking/records/HandTrackingSnapshot.h"

namespace kanvel {

// The rules that turn landmarker output into at most one left and one right hand per frame, and
// decide when a hand is shown: a hand found in one frame is followed into the next from its own
// landmarks, keeping its side; a side that holds none is searched from the pose's wrist; candidates
// are scored against the pose's wrists, sides assigned, duplicates rejected, and a presence filter
// with hysteresis decides what is shown. It keeps the state these rules carry from frame to frame;
// the hand tracker's queue is its only caller.
class HandSelection {
 public:
  using Hand = HandTrackingSnapshot::Hand;

  struct Assignment {
    std::optional<Hand> left;
    std::optional<Hand> right;
    bool operator==(const Assignment&) const = default;
  };

  // The square region around one side's wrist, smoothed with that side's previous region.
  std::optional<landmarka::MediaPipeROI> wristROI(const PoseTrackingSnapshot& pose, HandSide side);

  std::vector<HandCandidate> candidatesFrom(const MediaPipeHandService::Result& result,
                                            const std::optional<landmarka::MediaPipeROI>& roi, HandSide preferred,
                                            const PoseTrackingSnapshot& pose) const;

  Assignment assignHandsByPose(const std::vector<HandCandidate>& candidates, bool poseTracked, bool allowLeft,
                               bool allowRight) const;

  Assignment rejectDuplicateHands(Assignment hands) const;

  // The region in which to look for this side's hand in the next frame: around the hand the side held
  // in the last one, from that hand's own landmarks, square in pixels. None while the side holds none.
  std::optional<landmarka::MediaPipeROI> followingROI(HandSide side, int64_t imageWidth, int64_t imageHeight) const;
  // The hand that a side's following region found again. It keeps its side whatever the pose says
  // of that wrist: only the landmark model's own presence score, applied inside the library, loses it.
  std::optional<Hand> refoundHand(const MediaPipeHandService::Result& result, const landmarka::MediaPipeROI& roi,
                                  HandSide side) const;
  // The candidates that are not a hand one of `held`'s sides already holds: a pose wrist lying on the
  // other side's hand, or the whole-frame pass finding it again, makes no second hand.
  std::vector<HandCandidate> withoutHeldHands(std::vector<HandCandidate> candidates, const Assignment& held) const;
  // Drops a hand a side took up this frame (not one it followed) that is the hand the other side
  // followed this frame or still shows: one hand is never both.
  Assignment withoutHandsOfTheOtherSide(Assignment hands, const Assignment& followed) const;
  // The frame's hands after every pass: what the next frame follows.
  void noteFrameHands(const Assignment& hands);
  // Whether the picture changed between two frames' poses: the shoulders of a tracked pose jumped
  // further than a person moves between frames (a cut, or another person taken for the performer).
  static bool isCut(const PoseTrackingSnapshot& before, const PoseTrackingSnapshot& now);
  // Drops what a side holds, followed and shown: its hand is no longer in the picture it was found in.
  void forget(HandSide side);
  const std::optional<Hand>& followedHand(HandSide side) const {
    return side == HandSide::left ? followedLeft_ : followedRight_;
  }
  // Whether two detections cover the same hand: their boxes' overlap is more than half their union.
  static bool isSameHand(const Hand& a, const Hand& b);
  // The performer's side of a hand from the landmarker's handedness, which names hands as a mirror
  // shows them while the camera's picture is not mirrored.
  static bool isPerformersRightHand(bool landmarkerSaysRight) { return !landmarkerSaysRight; }

  // The snapshot's hands, timestamp, lost flags and image size; `now` is monotonic seconds,
  // `wallSeconds` the wall clock since 1970. `faceRect` is the face for the tiny-hand test.
  HandTrackingSnapshot filterPresence(const std::vector<Hand>& rawHands, int64_t imageWidth, int64_t imageHeight,
                                      double now, double wallSeconds, const std::optional<NormalizedRect>& faceRect);

  void reset();

  // Mean distance of the normalised x, y of the two hands' first points; 999 when either has none.
  static float meanLandmarkDistance(const Hand& a, const Hand& b);
  static bool isTinyHandInsideFace(const Hand& hand, const std::optional<NormalizedRect>& faceRect);

  const RoiState& roiState(HandSide side) const { return side == HandSide::left ? leftRoi_ : rightRoi_; }
  const std::optional<Hand>& lastHand(HandSide side) const { return side == HandSide::left ? lastLeftHand_ : lastRightHand_; }

 private:
  std::optional<Hand> bestHandOfSide(const std::vector<Hand>& rawHands, bool right) const;
  bool accepts(const std::optional<Hand>& hand, bool right, const std::optional<NormalizedRect>& faceRect) const;
  void track(const std::optional<Hand>& hand, bool right, double dt, const std::optional<NormalizedRect>& faceRect);

  RoiState leftRoi_, rightRoi_;
  std::optional<Hand> lastLeftHand_, lastRightHand_;
  std::optional<Hand> followedLeft_, followedRight_;
  CounterBoolState leftPresence_, rightPresence_;
  double leftLostAccum_ = 0, rightLostAccum_ = 0;
  double lastTickAt_ = 0;
};

}  // namespace kanvel
