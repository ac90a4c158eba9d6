#pragma once

#include "stage/VRMBridgeBuffers.h"
#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/TrackingSnapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel {

// What one "VRMT" face frame carries, before encoding.
struct VRMTrackingInput {
  std::map<std::string, float> expressions;  // ARKit-style name to weight; absent names are sent as 0
  std::vector<float> head;                   // quaternion x, y, z, w
  bool tracked = false;
  bool holding = false;
  std::vector<float> translation;            // x, y, z
  float faceArea = 0;
  std::vector<float> faceRect;               // x, y, width, height, top-left origin; empty when no face
  float cameraFovYDegrees = 0;
  float cameraFx = 0;
  float cameraFy = 0;

  bool operator==(const VRMTrackingInput&) const = default;
};

// One hand of a "VRMH" frame, before encoding.
struct VRMHandInput {
  float score = 0;
  bool right = false;
  std::vector<Vec3f> landmarks;  // the hand model's crop points
  std::vector<Vec3f> norm;       // image points normalised to 0..1
  std::vector<Vec3f> world;      // metres

  bool operator==(const VRMHandInput&) const = default;
};

struct VRMHandsInput {
  int64_t imageWidth = 0;
  int64_t imageHeight = 0;
  bool leftMaybeLost = false;
  bool rightMaybeLost = false;
  std::vector<VRMHandInput> hands;
  std::optional<PoseTrackingSnapshot> pose;
  bool mirrored = false;  // mirrors the pose block; the hands arrive already mirrored

  bool operator==(const VRMHandsInput&) const = default;
};

// The two binary frames the avatar page pulls over the scheme's bridge route: "VRMT" (face, version 1,
// always 280 bytes) and "VRMH" (hands and pose, version 3, 20 + 764 per hand, + 928 with the pose).
// Every multi-byte field is little-endian whatever the host, because the page reads them with a
// DataView in little-endian mode. The expression order is fixed: the page indexes weights by position.
class VRMBridgeCodec {
 public:
  static constexpr std::size_t kTrackingFrameSize = 280;
  static constexpr std::size_t kHandsHeaderSize = 20;
  static constexpr std::size_t kHandRecordSize = 764;
  static constexpr std::size_t kPoseBlockSize = 928;
  static constexpr std::size_t kPosePointCount = 33;
  static constexpr std::size_t kHandPointCount = 21;

  static const std::array<std::string_view, 52>& expressionNames();

  static BridgeBytes encodeTracking(const VRMTrackingInput& input);
  static BridgeBytes encodeHands(const VRMHandsInput& input);

  // The encoder inputs of a face snapshot: names normalised (and swapped left for right when
  // mirrored), weights brought into 0..1, the head turned into the page's scene axes.
  static VRMTrackingInput preparedTracking(const TrackingSnapshot& snapshot, bool mirrored);
  // The encoder inputs of a hands snapshot; `mirrored` also travels on to the pose block.
  static VRMHandsInput preparedHands(const HandTrackingSnapshot& snapshot, bool mirrored);

  // A weight as the page expects it: percentages scaled down, then clamped to 0..1 (NaN counts as 1).
  static float normalizedWeight(float value);
};

}  // namespace kanvel
