#pragma once

// The snapshots behind the bridge golden files. The generator writes each case's frame once; the test
// encodes the same snapshot again and compares bytes, and the page's own tests read the same files.
#include "stage/VRMBridgeCodec.h"

#include <functional>
#include <string>
#include <vector>

namespace kanvel::stage_golden {

inline TrackingSnapshot faceSnapshot() {
  TrackingSnapshot s;
  s.trackedFaceCount = 1;
  s.blendshapes = {{"eyeBlink_L", 57.0f}, {"eyeBlink_R", 0.25f}, {"jawOpen", 1.2f}, {"mouthSmile_L", -0.1f},
                   {"browInnerUp", 0.5f}, {"mouthLeft", 0.125f}};
  s.tongueOut = 0.75f;
  // About 20 degrees of yaw and 10 of pitch: every element of the matrix is non-zero.
  s.poseRotation = {0.9397f, 0.0594f, 0.3368f, 0.0f, 0.9848f, -0.1736f, -0.3420f, 0.1632f, 0.9254f};
  s.poseTranslation = {0.05f, -0.02f, -0.45f};
  s.detectedFaces = {DetectedFaceRect{0.30f, 0.20f, 0.25f, 0.40f}};
  s.cameraFovYDegrees = 52.5f;
  s.cameraFx = 640.0f;
  s.cameraFy = 642.0f;
  return s;
}

inline std::vector<Vec3f> points(int count, float base, float step) {
  std::vector<Vec3f> result;
  for (int i = 0; i < count; ++i) result.push_back({base + step * i, base - step * i, step * i * 0.5f});
  return result;
}

inline HandTrackingSnapshot handsSnapshot(bool withPose) {
  HandTrackingSnapshot s;
  s.imageWidth = 1280;
  s.imageHeight = 720;
  s.rightMaybeLost = true;
  HandTrackingSnapshot::Hand left{0.9f, false, points(21, 100.0f, 2.0f), points(21, 600.0f, 5.0f), points(21, 0.01f, 0.002f)};
  // Image points not exactly 21, world list short: the crop points stand in and the world flag is 0.
  HandTrackingSnapshot::Hand right{0.8f, true, points(21, 120.0f, 1.5f), points(20, 700.0f, 4.0f), points(10, -0.02f, 0.001f)};
  s.hands = {left, right};
  if (withPose) {
    s.pose.tracked = true;
    s.pose.normalized = points(33, 0.5f, 0.01f);
    s.pose.world = points(30, 0.1f, 0.02f);  // short: padded before mirroring
    s.pose.visibility.assign(32, 0.0f);
    for (std::size_t i = 0; i < s.pose.visibility.size(); ++i) s.pose.visibility[i] = 0.5f + 0.01f * static_cast<float>(i);
  }
  return s;
}

struct GoldenCase {
  std::string file;
  std::function<BridgeBytes()> encode;
};

inline std::vector<GoldenCase> goldenCases() {
  auto tracking = [](TrackingSnapshot s, bool mirrored) {
    return [s, mirrored] { return VRMBridgeCodec::encodeTracking(VRMBridgeCodec::preparedTracking(s, mirrored)); };
  };
  auto hands = [](HandTrackingSnapshot s, bool mirrored) {
    return [s, mirrored] { return VRMBridgeCodec::encodeHands(VRMBridgeCodec::preparedHands(s, mirrored)); };
  };
  TrackingSnapshot empty;
  empty.tongueOut = 0.25f;
  empty.poseRotation.clear();
  empty.poseTranslation.clear();
  return {
      {"vrmt-empty.bin", tracking(empty, false)},
      {"vrmt-face.bin", tracking(faceSnapshot(), false)},
      {"vrmt-face-mirrored.bin", tracking(faceSnapshot(), true)},
      {"vrmh-hands-pose.bin", hands(handsSnapshot(true), false)},
      {"vrmh-hands-pose-mirrored.bin", hands(handsSnapshot(true), true)},
      {"vrmh-hands-no-pose.bin", hands(handsSnapshot(false), false)},
  };
}

}  // namespace kanvel::stage_golden
