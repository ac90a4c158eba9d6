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

inline constexpr std::uint32_t kPixelFormatBGRA = 0x42475241;  // 'BGRA'

// The crops run through OpenCV's warpAffine, whose remapping takes images with sides below 32767
// (SHRT_MAX) only: a larger image is refused when it is wrapped, not on every detection after.
inline constexpr int kMaxImageSide = 32766;

Result<BgraImage, LandmarkerError> readPixelBuffer(const mpc::PixelBufferView* view);

}  // namespace kanvel::mediapipe
