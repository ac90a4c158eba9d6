#pragma once

#include <cstdint>
#include <string>

// The values a landmarker is made with and fails with, shared by the hand and the pose landmarker.
namespace kanvel::mediapipe {

struct LandmarkerSettings {
  int numResults = 1;                  // hands or poses found at most
  float minDetectionConfidence = 0.5f;  // a detector's score
  float minPresenceConfidence = 0.5f;   // a landmark model's presence
  float minTrackingConfidence = 0.5f;   // the overlap above which a detection is the tracked one again
  bool operator==(const LandmarkerSettings&) const = default;
};

// The status codes the library returns, numbered as MediaPipe's own (absl) codes are.
enum class StatusCode : std::int32_t {
  ok = 0,
  invalidArgument = 3,
  notFound = 5,
  failedPrecondition = 9,
  unimplemented = 12,
  internal = 13,
};

struct LandmarkerError {
  StatusCode code = StatusCode::internal;
  std::string text;
  bool operator==(const LandmarkerError&) const = default;
};

// A part of the frame one detection is limited to, normalised, origin top left.
struct FrameRegion {
  float left = 0, top = 0, right = 1, bottom = 1;
  bool operator==(const FrameRegion&) const = default;
};

}  // namespace kanvel::mediapipe
