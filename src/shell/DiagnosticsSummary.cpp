#include "shell/DiagnosticsSummary.h"

#include "settings/L10n.h"

#include <string_view>
#include <utility>

namespace kanvel {
namespace {

std::string f(std::string_view pattern, std::vector<L10n::Argument> arguments) { return L10n::format(pattern, arguments); }

double wide(float value) { return static_cast<double>(value); }

}  // namespace

DiagnosticsSummary DiagnosticsSummary::from(const TrackingSnapshot& s) {
  DiagnosticsSummary d;
  d.fps = s.fps;
  d.latencyMs = s.latencyMs;
  d.trackedFaceCount = s.trackedFaceCount;
  d.confidence = s.confidence;
  d.cameraFovYDegrees = s.cameraFovYDegrees;
  d.cameraIntrinsicsSource = s.cameraIntrinsicsSource;
  d.cameraFx = s.cameraFx;
  d.cameraFy = s.cameraFy;
  d.faceKitMs = s.faceKitMs;
  d.faceKitInvokeMs = s.faceKitInvokeMs;
  d.faceKitCallbackMs = s.faceKitCallbackMs;
  d.visionMs = s.visionMs;
  d.processTotalMs = s.processTotalMs;
  d.angleRoll = s.angleRoll;
  d.anglePitch = s.anglePitch;
  d.angleYaw = s.angleYaw;
  d.confidenceLevel = s.confidenceLevel;
  d.failureType = s.failureType;
  d.gaze = s.gaze;
  d.leftEyePitch = s.leftEyePitch;
  d.leftEyeYaw = s.leftEyeYaw;
  d.rightEyePitch = s.rightEyePitch;
  d.rightEyeYaw = s.rightEyeYaw;
  d.leftEyePosition = s.leftEyePosition;
  d.rightEyePosition = s.rightEyePosition;
  d.studioBlinkLeft = s.studioBlinkLeft;
  d.studioBlinkRight = s.studioBlinkRight;
  d.virtualBlinkLeft = s.virtualBlinkLeft;
  d.virtualBlinkRight = s.virtualBlinkRight;
  d.meshVertexCount = static_cast<int64_t>(s.meshVertices.size());
  d.landmarkCount = static_cast<int64_t>(s.landmarks.size());
  d.identityCoefficientsBytes = s.identityCoefficientsBytes;
  if (!s.detectedFaces.empty()) {
    const DetectedFaceRect& face = s.detectedFaces.front();
    d.detectRoll = face.roll;
    d.detectPitch = face.pitch;
    d.detectYaw = face.yaw;
    d.detectFaceID = face.detectorFaceID;
    d.hasDetectFace = true;
  }
  d.recognitionFrameworkVersion = s.recognitionFrameworkVersion;
  return d;
}

// The read-out's labels follow the interface's language; its numbers, units and their formats never do.
std::vector<DiagnosticsMetric> diagnosticsMetrics(const DiagnosticsSummary& d) {
  return {{L10n::t("diagnostics.metric.fps"), f("%.1f", {d.fps})},
          {L10n::t("diagnostics.metric.latency"), f("%.0fms", {d.latencyMs})},
          {L10n::t("diagnostics.metric.tracked"), f("%d", {d.trackedFaceCount})},
          {L10n::t("diagnostics.metric.confidence"), f("%.2f", {wide(d.confidence)})},
          {L10n::t("diagnostics.metric.fov_y"), f("%.1f\u00B0", {wide(d.cameraFovYDegrees)})}};
}

std::string intrinsicsSourceLabel(const std::string& source) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"fallback", "diagnostics.intrinsics_source.fallback"},
      {"moge2-onnx", "diagnostics.intrinsics_source.estimate"},
      {"pending", "diagnostics.intrinsics_source.pending"},
  };
  for (const auto& [stored, key] : kKeys) {
    if (source == stored) return L10n::t(key);
  }
  return source;
}

std::vector<std::string> diagnosticsLines(const DiagnosticsSummary& d) {
  auto line = [](std::string_view key, std::vector<L10n::Argument> arguments) { return f(L10n::t(key), std::move(arguments)); };
  std::vector<std::string> lines{
      line("diagnostics.line.intrinsics",
           {intrinsicsSourceLabel(d.cameraIntrinsicsSource), wide(d.cameraFx), wide(d.cameraFy), wide(d.cameraFovYDegrees)}),
      line("diagnostics.line.timings", {d.faceKitMs, d.faceKitInvokeMs, d.faceKitCallbackMs, d.visionMs, d.processTotalMs}),
      line("diagnostics.line.angles",
           {wide(d.angleRoll), wide(d.anglePitch), wide(d.angleYaw), d.confidenceLevel, d.failureType}),
      line("diagnostics.line.gaze", {wide(d.gaze.x), wide(d.gaze.y), wide(d.gaze.z)}),
      line("diagnostics.line.eye_angles",
           {wide(d.leftEyePitch), wide(d.leftEyeYaw), wide(d.rightEyePitch), wide(d.rightEyeYaw)}),
      line("diagnostics.line.eye_positions",
           {wide(d.leftEyePosition.x), wide(d.leftEyePosition.y), wide(d.leftEyePosition.z), wide(d.rightEyePosition.x),
            wide(d.rightEyePosition.y), wide(d.rightEyePosition.z)}),
      line("diagnostics.line.blinks",
           {wide(d.studioBlinkLeft), wide(d.studioBlinkRight), wide(d.virtualBlinkLeft), wide(d.virtualBlinkRight)}),
      line("diagnostics.line.sizes", {d.meshVertexCount, d.landmarkCount, d.identityCoefficientsBytes})};
  if (d.hasDetectFace) {
    lines.push_back(line("diagnostics.line.detected_face",
                         {wide(d.detectRoll), wide(d.detectPitch), wide(d.detectYaw), d.detectFaceID}));
  }
  // The engine's own version text: a name and numbers, shown as it comes.
  if (!d.recognitionFrameworkVersion.empty()) lines.push_back(d.recognitionFrameworkVersion);
  return lines;
}

}  // namespace kanvel
