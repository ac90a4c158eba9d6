#pragma once

#include "tracking/records/TrackingSnapshot.h"

#include <string>
#include <vector>

namespace kanvel {

// The values the diagnostics read-out shows of one snapshot: counts instead of the mesh and
// landmark lists, the first detected face only.
struct DiagnosticsSummary {
  double fps = 0;
  double latencyMs = 0;
  int64_t trackedFaceCount = 0;
  float confidence = 0;
  float cameraFovYDegrees = 0;
  std::string cameraIntrinsicsSource;
  float cameraFx = 0;
  float cameraFy = 0;
  double faceKitMs = 0;
  double faceKitInvokeMs = 0;
  double faceKitCallbackMs = 0;
  double visionMs = 0;
  double processTotalMs = 0;
  float angleRoll = 0;
  float anglePitch = 0;
  float angleYaw = 0;
  int64_t confidenceLevel = 0;
  int64_t failureType = 0;
  Vec3f gaze;
  float leftEyePitch = 0;
  float leftEyeYaw = 0;
  float rightEyePitch = 0;
  float rightEyeYaw = 0;
  Vec3f leftEyePosition;
  Vec3f rightEyePosition;
  float studioBlinkLeft = 0;
  float studioBlinkRight = 0;
  float virtualBlinkLeft = 0;
  float virtualBlinkRight = 0;
  int64_t meshVertexCount = 0;
  int64_t landmarkCount = 0;
  int64_t identityCoefficientsBytes = 0;
  float detectRoll = 0;
  float detectPitch = 0;
  float detectYaw = 0;
  int64_t detectFaceID = -1;
  bool hasDetectFace = false;
  std::string recognitionFrameworkVersion;

  static DiagnosticsSummary from(const TrackingSnapshot& snapshot);
  bool operator==(const DiagnosticsSummary&) const = default;
};

struct DiagnosticsMetric {
  std::string label;
  std::string value;
  bool operator==(const DiagnosticsMetric&) const = default;
};

// The five headline cells: FPS, Latency, Tracked, Conf, FoVy (in English).
std::vector<DiagnosticsMetric> diagnosticsMetrics(const DiagnosticsSummary& summary);

// The intrinsics source as line 1 names it: the known sources in the interface's language, any other as it is.
std::string intrinsicsSourceLabel(const std::string& source);

// The detail lines, eight always, the detected face's and the framework version's when present.
std::vector<std::string> diagnosticsLines(const DiagnosticsSummary& summary);

}  // namespace kanvel
