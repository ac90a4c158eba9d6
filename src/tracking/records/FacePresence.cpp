#include "tracking/records/FacePresence.h"

namespace kanvel {

FacePresence facePresence(const TrackingSnapshot& snapshot) {
  if (snapshot.isHoldingLastFrame) return FacePresence::held;
  if (snapshot.trackedFaceCount < 1) return FacePresence::none;
  return snapshot.detectedFaces.empty() ? FacePresence::held : FacePresence::tracked;
}

}  // namespace kanvel
