#pragma once

#include <cstdint>
#include <optional>

#include "platform/mediapipe/LandmarkerTypes.h"
#include "platform/result/Result.h"

namespace kanvel::mediapipe {

// A landmarker in video mode follows what it found into the next frame, so its frames must come in
// order: each one's timestamp strictly after the one before.
Result<void, LandmarkerError> checkTimestamp(const std::optional<std::int64_t>& previousMs, std::int64_t timestampMs);

}  // namespace kanvel::mediapipe
