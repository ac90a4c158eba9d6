#include "tracking/facetracker/FaceTrackerStatus.h"

namespace kanvel {

std::string_view faceSourceText(FaceSource source) {
  switch (source) {
    case FaceSource::faceKit: return "FaceKit";
    case FaceSource::vision: return "Vision";
    case FaceSource::pose: return "Pose";
    case FaceSource::none: break;
  }
  return "none";
}

std::string frameStatusText(FrameStatus status, FaceSource source) {
  switch (status) {
    case FrameStatus::waitingForEngine: return "Waiting for AppleCVA";
    case FrameStatus::processFailed: return "Process failed";
    case FrameStatus::tracking: return "Tracking (" + std::string(faceSourceText(source)) + ")";
    case FrameStatus::noTrackedFace: break;
  }
  return "No tracked face";
}

std::string holdingStatusText(std::string_view status) {
  if (status == "No tracked face" || status.starts_with("Tracking")) return "Holding last frame";
  if (status.find("holding") != std::string_view::npos || status.find("Holding") != std::string_view::npos) {
    return std::string(status);
  }
  return std::string(status) + " (holding)";
}

}  // namespace kanvel
