#include "platform/mediapipe/VideoTimestamps.h"

#include <string>

namespace kanvel::mediapipe {

Result<void, LandmarkerError> checkTimestamp(const std::optional<std::int64_t>& previousMs, std::int64_t timestampMs) {
  if (!previousMs || timestampMs > *previousMs) return Result<void, LandmarkerError>::success();
  return Result<void, LandmarkerError>::failure(
      {StatusCode::invalidArgument, "the timestamp " + std::to_string(timestampMs) +
                                        " ms is not after the previous frame's, " + std::to_string(*previousMs) +
                                        " ms: video frames must come with strictly increasing timestamps"});
}

}  // namespace kanvel::mediapipe
