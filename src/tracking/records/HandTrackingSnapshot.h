#pragma once

#include <cstdint>
#include <vector>

#include "tracking/records/VectorTypes.h"

namespace kanvel {

// The upper-body pose of one frame in MediaPipe's 33-point numbering. Untracked poses carry three
// empty lists.
struct PoseTrackingSnapshot {
  std::vector<Vec3f> normalized;  // 33 points; x, y in 0..1 of the frame, top-left origin
  std::vector<Vec3f> world;       // 33 points, metres
  std::vector<float> visibility;  // 33 values, 1.0 where the landmarker gave none
  bool tracked = false;           // all 33 points were found in this frame

  bool operator==(const PoseTrackingSnapshot&) const = default;
};

// One processed frame of the hand and pose tracker. An empty snapshot has no hands, every number
// 0, every flag false and an untracked pose.
struct HandTrackingSnapshot {
  // Landmarks in MediaPipe's 21-point hand numbering. The normalised position of a point is xyz / 224.
  struct Hand {
    float score = 0;           // handedness confidence
    bool isRightHand = false;  // the side the hand selection assigned
    std::vector<Vec3f> xyz;       // 21 points: whole-frame normalised x, y, z times 224, top-left origin
    std::vector<Vec3f> imageXYZ;  // 21 points: x * imageWidth, y * imageHeight, z * imageWidth
    std::vector<Vec3f> world;     // 21 points in metres, or empty when the landmarker gave fewer

    bool operator==(const Hand&) const = default;
  };

  std::vector<Hand> hands;  // at most two: left first, then right
  int64_t imageWidth = 0;
  int64_t imageHeight = 0;
  double timestamp = 0;  // seconds since 1970-01-01
  bool leftMaybeLost = false;
  bool rightMaybeLost = false;
  double fps = 0;
  PoseTrackingSnapshot pose;
  double poseInferMs = 0;
  double handCropInferMs = 0;
  double handFullInferMs = 0;
  double handInferMs = 0;  // handCropInferMs + handFullInferMs

  bool operator==(const HandTrackingSnapshot&) const = default;
};

}  // namespace kanvel
