/*
 * Decides, frame by frame, whether a snapshot follows the detected face, keeps the last good head
 * pose or returns to rest. resolve picks one of three paths from the new frame and the previous
 * snapshot, so each result should come back as current on the next call. The hit and miss
 * counters, the time of loss and the frozen pose carry over between calls and tie the paths
 * together.
 */
#include "tracking/facetracker/FaceLossHold.h"

#include "tracking/records/BlendshapeNames.h"

#include <algorithm>
#include <cmath>

namespace kanvel {
void FaceLossHold::setHoldSeconds(double seconds) {
  // NaN is caught first because clamp cannot order it, and a NaN limit would make the time test in
  // applyMiss false and end a hold at once.
  holdSeconds_ = std::isnan(seconds) ? 30.0 : std::clamp(seconds, 0.0, 30.0);
}

void FaceLossHold::reset() {
  faceLostSince_.reset();
  suppressHoldUntilFace_ = false;
  frozenHeadPoseRotation_.reset();
  frozenHeadAngles_.reset();
  consecutiveFaceMisses_ = 0;
  consecutiveFaceHits_ = 0;
}

TrackingSnapshot FaceLossHold::resolve(const TrackingSnapshot& current, TrackingSnapshot next,
                                       const FaceLossFrame& frame, const BlendshapeNameList& names,
                                       double now) {
  // After a release the flag blocks a new hold, even if current still carries expression values,
  // until applyFace sees a valid face.
  const bool hadFace = !suppressHoldUntilFace_ &&
                       (current.trackedFaceCount > 0 || current.isHoldingLastFrame || current.hasNonZeroExpression());
  if (frame.face && frame.face->valid) {
    applyFace(current, next, frame, names);
  } else if (hadFace) {
    applyMiss(current, next, frame, names, now);
  } else {
    consecutiveFaceHits_ = 0;
    ++consecutiveFaceMisses_;
    next.restBlendshapes(names);
    next.isHoldingLastFrame = false;
    if (frame.trackedCount == 0 && frame.source == FaceSource::faceKit) next.faceSource = "none";
    next.status = frameStatusText(frame.status, frame.source);
    faceLostSince_.reset();
  }
  return next;
}

void FaceLossHold::applyFace(const TrackingSnapshot& current, TrackingSnapshot& next, const FaceLossFrame& frame,
                             const BlendshapeNameList& names) {
  consecutiveFaceMisses_ = 0;
  ++consecutiveFaceHits_;
  suppressHoldUntilFace_ = false;
  const std::string status = frameStatusText(frame.status, frame.source);
  next.apply(*frame.face, names);
  // While holding, a short run of hits takes the new expression but keeps the frozen pose. The
  // loss time also stays: lost at 10 s with a 30 s limit, a brief hit at 25 s does not stop a miss
  // at 40 s from releasing.
  if (!current.isHoldingLastFrame || consecutiveFaceHits_ >= kFaceHitFramesBeforeExitHold) {
    next.isHoldingLastFrame = false;
    next.status = status;
    faceLostSince_.reset();
    // A near-identity rotation is not stored, so the earlier frozen pose survives it.
    if (!TrackingSnapshot::isApproxIdentityRotation(next.poseRotation, 0.001f)) {
      frozenHeadPoseRotation_ = next.poseRotation;
      frozenHeadAngles_ = HeadAngles{next.angleYaw, next.anglePitch, next.angleRoll};
    }
  } else {
    applyFrozenPose(next);
    next.trackedFaceCount = 0;
    next.isHoldingLastFrame = true;
    next.status = holdingStatusText(status);
  }
}

void FaceLossHold::applyMiss(const TrackingSnapshot& current, TrackingSnapshot& next, const FaceLossFrame& frame,
                             const BlendshapeNameList& names, double now) {
  consecutiveFaceHits_ = 0;
  ++consecutiveFaceMisses_;
  if (!current.isHoldingLastFrame && consecutiveFaceMisses_ < kFaceMissFramesBeforeHold) {
    // Grace: a face missed for a frame or two still counts as tracked.
    applyFrozenPose(next);
    next.trackedFaceCount = std::max<int64_t>(current.trackedFaceCount, 1);
    next.isHoldingLastFrame = false;
    next.status = frame.status == FrameStatus::tracking ? frameStatusText(frame.status, frame.source)
                                                        : std::string("Tracking (FaceKit)");
    next.faceSource = current.faceSource == "none" ? std::string("FaceKit") : current.faceSource;
    return;
  }
  // Only the first miss past the grace frames starts the clock. With a limit of 0, 0 < 0 is false
  // and that same frame releases.
  if (!faceLostSince_) faceLostSince_ = now;
  if (now - *faceLostSince_ < holdSeconds_) {
    next.isHoldingLastFrame = true;
    next.trackedFaceCount = 0;
    next.status = holdingStatusText(frameStatusText(frame.status, frame.source));
    applyFrozenPose(next);
    return;
  }
  release(next, frame, names);
}

void FaceLossHold::release(TrackingSnapshot& next, const FaceLossFrame& frame, const BlendshapeNameList& names) {
  next.restBlendshapes(names);
  next.tongueOut = 0;
  next.angleRoll = next.anglePitch = next.angleYaw = 0;
  next.trackedFaceCount = 0;
  next.isHoldingLastFrame = false;
  next.faceSource = "none";
  next.status = frameStatusText(frame.status, frame.source);
  faceLostSince_.reset();
  suppressHoldUntilFace_ = true;
  frozenHeadPoseRotation_.reset();
  frozenHeadAngles_.reset();
  consecutiveFaceMisses_ = 0;
}

void FaceLossHold::applyFrozenPose(TrackingSnapshot& target) const {
  // With nothing frozen yet, the target keeps its own pose.
  if (frozenHeadPoseRotation_) target.poseRotation = *frozenHeadPoseRotation_;
  if (frozenHeadAngles_) {
    target.angleYaw = frozenHeadAngles_->yaw;
    target.anglePitch = frozenHeadAngles_->pitch;
    target.angleRoll = frozenHeadAngles_->roll;
  }
}

}  // namespace kanvel
