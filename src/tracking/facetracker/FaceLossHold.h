#pragma once

#include "tracking/facetracker/FaceCVARecords.h"
#include "tracking/facetracker/FaceTrackerStatus.h"
#include "tracking/records/TrackingSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// What one processed frame says about the face, as the hold needs it.
struct FaceLossFrame {
  std::optional<FaceCVATrackedFaceResult> face;  // the frame's first face, if any
  FrameStatus status = FrameStatus::noTrackedFace;
  FaceSource source = FaceSource::none;
  int64_t trackedCount = 0;
  bool operator==(const FaceLossFrame&) const = default;
};

// The face-loss grace, hold and release between published snapshots. A face that goes missing for
// a frame or two keeps its last pose (grace); after kFaceMissFramesBeforeHold misses the last frame
// is held, frozen, for the hold time; after that the face is released to rest and no hold starts
// again until a face is seen. A face coming back during a hold must be seen
// kFaceHitFramesBeforeExitHold times before the hold ends, so one stray detection does not snap the
// avatar. Main thread only; time is the media clock's.
class FaceLossHold {
 public:
  static constexpr int64_t kFaceMissFramesBeforeHold = 3;
  static constexpr int64_t kFaceHitFramesBeforeExitHold = 4;

  // Clamped to 0…30 s; NaN holds for the longest.
  void setHoldSeconds(double seconds);
  double holdSeconds() const { return holdSeconds_; }

  // The snapshot to publish: `next` carries the frame's own fields already (sizes, rates, boxes);
  // this applies the face, the hold or the release to it, given the snapshot published before.
  TrackingSnapshot resolve(const TrackingSnapshot& current, TrackingSnapshot next, const FaceLossFrame& frame,
                           const BlendshapeNameList& blendshapeNames, double now);

  // Forgets any face lost or held (the tracker stopped).
  void reset();

 private:
  struct HeadAngles {
    float yaw = 0, pitch = 0, roll = 0;
  };

  void applyFace(const TrackingSnapshot& current, TrackingSnapshot& next, const FaceLossFrame& frame,
                 const BlendshapeNameList& names);
  void applyMiss(const TrackingSnapshot& current, TrackingSnapshot& next, const FaceLossFrame& frame,
                 const BlendshapeNameList& names, double now);
  void release(TrackingSnapshot& next, const FaceLossFrame& frame, const BlendshapeNameList& names);
  void applyFrozenPose(TrackingSnapshot& target) const;

  double holdSeconds_ = 0.5;
  std::optional<double> faceLostSince_;
  bool suppressHoldUntilFace_ = false;
  std::optional<std::vector<float>> frozenHeadPoseRotation_;
  std::optional<HeadAngles> frozenHeadAngles_;
  int64_t consecutiveFaceMisses_ = 0;
  int64_t consecutiveFaceHits_ = 0;
};

}  // namespace kanvel
