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
// decide when a hand is shown: wrist regions from the pose, candidates scored against the pose's
// wrists, assignment of sides, duplicate rejection and a presence filter with hysteresis. It keeps
// the state these rules carry from frame to frame; the hand tracker's queue is its only caller.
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
  CounterBoolState leftPresence_, rightPresence_;
  double leftLostAccum_ = 0, rightLostAccum_ = 0;
  double lastTickAt_ = 0;
};

}  // namespace kanvel
