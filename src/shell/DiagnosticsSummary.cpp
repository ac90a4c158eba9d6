#include "shell/DiagnosticsSummary.h"

#include "settings/L10n.h"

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

std::vector<DiagnosticsMetric> diagnosticsMetrics(const DiagnosticsSummary& d) {
  return {{"FPS", f("%.1f", {d.fps})},
          {"Latency", f("%.0fms", {d.latencyMs})},
          {"Tracked", f("%d", {d.trackedFaceCount})},
          {"Conf", f("%.2f", {wide(d.confidence)})},
          {"FoVy", f("%.1f\u00B0", {wide(d.cameraFovYDegrees)})}};
}

std::vector<std::string> diagnosticsLines(const DiagnosticsSummary& d) {
  std::vector<std::string> lines{
      f("K %@  fx=%.0f fy=%.0f FoVy=%.1f\u00B0", {d.cameraIntrinsicsSource, wide(d.cameraFx), wide(d.cameraFy), wide(d.cameraFovYDegrees)}),
      f("ms FaceKit=%.0f (inv=%.0f cb=%.0f) Vision=%.0f total=%.0f",
        {d.faceKitMs, d.faceKitInvokeMs, d.faceKitCallbackMs, d.visionMs, d.processTotalMs}),
      f("rpy=(%.3f, %.3f, %.3f)  lvl=%d fail=%d",
        {wide(d.angleRoll), wide(d.anglePitch), wide(d.angleYaw), d.confidenceLevel, d.failureType}),
      f("gaze=(%.1f, %.1f, %.1f)", {wide(d.gaze.x), wide(d.gaze.y), wide(d.gaze.z)}),
      f("eyePY L=(%.3f,%.3f) R=(%.3f,%.3f)", {wide(d.leftEyePitch), wide(d.leftEyeYaw), wide(d.rightEyePitch), wide(d.rightEyeYaw)}),
      f("eyePos L=(%.1f,%.1f,%.1f) R=(%.1f,%.1f,%.1f)",
        {wide(d.leftEyePosition.x), wide(d.leftEyePosition.y), wide(d.leftEyePosition.z), wide(d.rightEyePosition.x),
         wide(d.rightEyePosition.y), wide(d.rightEyePosition.z)}),
      f("blink studio=%.2f/%.2f virtual=%.2f/%.2f",
        {wide(d.studioBlinkLeft), wide(d.studioBlinkRight), wide(d.virtualBlinkLeft), wide(d.virtualBlinkRight)}),
      f("mesh=%d  landmarks=%d  idCoeff=%dB", {d.meshVertexCount, d.landmarkCount, d.identityCoefficientsBytes})};
  if (d.hasDetectFace) {
    lines.push_back(f("detect rpy=(%.3f, %.3f, %.3f) id=%d", {wide(d.detectRoll), wide(d.detectPitch), wide(d.detectYaw), d.detectFaceID}));
  }
  if (!d.recognitionFrameworkVersion.empty()) lines.push_back(d.recognitionFrameworkVersion);
  return lines;
}

}  // namespace kanvel
