#include "shell/DiagnosticsSummary.h"

#include <gtest/gtest.h>

using namespace kanvel;

TEST(DiagnosticsSummary, DefaultSnapshotReadsIdle) {
  const DiagnosticsSummary d = DiagnosticsSummary::from(TrackingSnapshot{});
  EXPECT_EQ(d.detectFaceID, -1);
  EXPECT_FALSE(d.hasDetectFace);
  const std::vector<DiagnosticsMetric> metrics{{"FPS", "0.0"}, {"Latency", "0ms"}, {"Tracked", "0"}, {"Conf", "0.00"}, {"FoVy", "0.0\u00B0"}};
  EXPECT_EQ(diagnosticsMetrics(d), metrics);
  const std::vector<std::string> lines = diagnosticsLines(d);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "K pending  fx=0 fy=0 FoVy=0.0\u00B0");
  EXPECT_EQ(lines[7], "mesh=0  landmarks=0  idCoeff=0B");
}

TEST(DiagnosticsSummary, EveryLineOfAFullSnapshot) {
  TrackingSnapshot s;
  s.fps = 29.97;
  s.latencyMs = 12.6;
  s.trackedFaceCount = 1;
  s.confidence = 0.875f;
  s.cameraFovYDegrees = 41.25f;
  s.cameraIntrinsicsSource = "estimated";
  s.cameraFx = 912.4f;
  s.cameraFy = 910.6f;
  s.faceKitMs = 7.4;
  s.faceKitInvokeMs = 3.2;
  s.faceKitCallbackMs = 1.6;
  s.visionMs = 2.5;
  s.processTotalMs = 11.7;
  s.angleRoll = 0.1234f;
  s.anglePitch = -0.5f;
  s.angleYaw = 0.25f;
  s.confidenceLevel = 2;
  s.failureType = -1;
  s.gaze = {0.25f, -1.5f, 3};
  s.leftEyePitch = 0.125f;
  s.leftEyeYaw = -0.25f;
  s.rightEyePitch = 0.5f;
  s.rightEyeYaw = 1;
  s.leftEyePosition = {1.25f, 2, 3};
  s.rightEyePosition = {-1, -2.25f, -3};
  s.studioBlinkLeft = 0.5f;
  s.studioBlinkRight = 0.25f;
  s.virtualBlinkLeft = 1;
  s.virtualBlinkRight = 0;
  s.meshVertices.resize(1220);
  s.landmarks.resize(76);
  s.identityCoefficientsBytes = 200;
  s.detectedFaces = {{0, 0, 1, 1, 0.5f, 0.25f, -0.125f, 7}, {0, 0, 1, 1, 9, 9, 9, 8}};
  s.recognitionFrameworkVersion = "FaceKit 1.2 %d";
  const DiagnosticsSummary d = DiagnosticsSummary::from(s);
  EXPECT_EQ(diagnosticsMetrics(d)[0].value, "30.0");
  EXPECT_EQ(diagnosticsMetrics(d)[1].value, "13ms");
  EXPECT_EQ(diagnosticsMetrics(d)[3].value, "0.88");
  const std::vector<std::string> expected{
      "K estimated  fx=912 fy=911 FoVy=41.2\u00B0",
      "ms FaceKit=7 (inv=3 cb=2) Vision=2 total=12",
      "rpy=(0.123, -0.500, 0.250)  lvl=2 fail=-1",
      "gaze=(0.2, -1.5, 3.0)",
      "eyePY L=(0.125,-0.250) R=(0.500,1.000)",
      "eyePos L=(1.2,2.0,3.0) R=(-1.0,-2.2,-3.0)",
      "blink studio=0.50/0.25 virtual=1.00/0.00",
      "mesh=1220  landmarks=76  idCoeff=200B",
      "detect rpy=(0.500, 0.250, -0.125) id=7",
      "FaceKit 1.2 %d",
  };
  EXPECT_EQ(diagnosticsLines(d), expected);
}
