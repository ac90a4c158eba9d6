#include "tracking/facetracker/FaceSeedSelector.h"

#include "tracking/facetracker/FaceBoxes.h"

namespace kanvel {
namespace {

FaceSeedSelector::Choice from(const FaceCVADetectedFaceBox& box, FaceSource source) { return {{box}, source}; }

}  // namespace

FaceSeedSelector::Choice FaceSeedSelector::choose(const Sources& sources, const Search& search) const {
  const bool tracking = isTracking();
  if (tracking && engineSeed_) return from(*engineSeed_, FaceSource::faceKit);
  if (sources.pose) return from(*sources.pose, FaceSource::pose);
  if (sources.detector) return from(*sources.detector, FaceSource::vision);
  if (!tracking && search) {
    if (auto found = search()) return from(*found, FaceSource::vision);
  }
  if (!engineSeed_) return {{}, FaceSource::none};
  return from(*engineSeed_, FaceSource::faceKit);
}

bool FaceSeedSelector::detectorDue(const Sources& sources) {
  if (sources.pose) return false;
  if (!isTracking()) {
    detectorTick_ = 0;
    return true;
  }
  return ++detectorTick_ % kVisionEveryNWhileTracking == 0;
}

void FaceSeedSelector::update(const std::optional<FaceCVAFrameOutput>& output) {
  if (!output) {
    ++missedTrackFrames_;
    return;
  }
  if (!output->faces.empty() && output->faces.front().valid) {
    if (auto seed = face_boxes::seedFromTrackedFace(output->faces.front())) {
      engineSeed_ = seed;
      missedTrackFrames_ = 0;
      return;
    }
  }
  if (!output->outputDetectedFaces.empty()) {
    const auto& detected = output->outputDetectedFaces.front();
    if (detected.width > 0 && detected.height > 0) {
      engineSeed_ = detected;
      ++missedTrackFrames_;
      return;
    }
  }
  if (++missedTrackFrames_ > kMissedFramesBeforeSeedDrop) engineSeed_.reset();
}

}  // namespace kanvel
