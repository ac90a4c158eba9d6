#pragma once

#include <vector>

#include "platform/mediapipe/interface/MediaPipeCInterface.h"
#include "platform/mediapipe/HandLandmarkerEngine.h"
#include "platform/mediapipe/PoseLandmarkerEngine.h"

// The result records handed to the library's callers. Everything one result points to lives in a
// single allocation that its landmark lists start, so the close call frees it from the record alone,
// whatever the caller copied, and closing a zeroed or closed record does nothing. Category names
// point to static text.
namespace kanvel::mediapipe {

void fillHandResult(const std::vector<HandObservation>& hands, mpc::HandResult& out);
void freeHandResult(mpc::HandResult& result);

void fillPoseResult(const std::vector<PoseObservation>& poses, mpc::PoseResult& out);
void freePoseResult(mpc::PoseResult& result);

}  // namespace kanvel::mediapipe
