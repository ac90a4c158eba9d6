#pragma once

#include <string>
#include <string_view>

namespace kanvel {

// Where the seed of the current face came from. The snapshot and the logs carry it as text.
enum class FaceSource { none, faceKit, vision, pose };

// "none", "FaceKit", "Vision", "Pose".
std::string_view faceSourceText(FaceSource source);

// What one processed frame says about tracking, before the face-loss hold has its say.
enum class FrameStatus { waitingForEngine, processFailed, tracking, noTrackedFace };

// The fixed English status texts: "Waiting for AppleCVA", "Process failed", "Tracking (<source>)",
// "No tracked face".
std::string frameStatusText(FrameStatus status, FaceSource source);

// The status shown while the face-loss hold is active: "Holding last frame" in place of a tracking
// or no-face status, any other status with " (holding)" appended, once.
std::string holdingStatusText(std::string_view status);

}  // namespace kanvel
