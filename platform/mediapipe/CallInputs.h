#pragma once

#include <optional>

#include "platform/mediapipe/interface/MediaPipeCInterface.h"
#include "platform/mediapipe/BgraImage.h"
#include "platform/mediapipe/LandmarkerTypes.h"
#include "platform/mediapipe/TaskLoading.h"
#include "platform/result/Result.h"

// The records callers pass in, checked and read into the library's own values. Whatever a record
// asks for that the library does not do is refused with a text saying so, never half-honoured.
namespace kanvel::mediapipe {

struct CreateRequest {
  TaskSource source;
  LandmarkerSettings settings;
};

enum class LandmarkerKind { hand, pose };

// The GPU delegate is accepted and runs on the CPU: this library has no GPU path.
Result<CreateRequest, LandmarkerError> readOptions(const mpc::LandmarkerOptions* options, LandmarkerKind kind);

// No record, or one without a region: the whole frame.
Result<std::optional<FrameRegion>, LandmarkerError> readRegion(const mpc::RegionOfInterest* region);

using mpc::kPixelFormatBGRA;
using mpc::kMaxImageSide;

Result<BgraImage, LandmarkerError> readPixelBuffer(const mpc::PixelBufferView* view);

}  // namespace kanvel::mediapipe
