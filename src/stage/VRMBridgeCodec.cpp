#include "stage/VRMBridgeCodec.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace kanvel {
namespace {

constexpr std::array<std::string_view, 52> kExpressionNames{
    "eyeLookInLeft",   "eyeLookOutLeft",   "eyeLookDownLeft",   "eyeLookUpLeft",       "eyeBlinkLeft",
    "eyeSquintLeft",   "eyeWideLeft",      "eyeLookInRight",    "eyeLookOutRight",     "eyeLookDownRight",
    "eyeLookUpRight",  "eyeBlinkRight",    "eyeSquintRight",    "eyeWideRight",        "browDownLeft",
    "browOuterUpLeft", "browDownRight",    "browOuterUpRight",  "browInnerUp",         "noseSneerLeft",
    "noseSneerRight",  "cheekSquintLeft",  "cheekSquintRight",  "cheekPuff",           "mouthLeft",
    "mouthDimpleLeft", "mouthFrownLeft",   "mouthLowerDownLeft", "mouthPressLeft",     "mouthSmileLeft",
    "mouthStretchLeft", "mouthUpperUpLeft", "mouthRight",       "mouthDimpleRight",    "mouthFrownRight",
    "mouthLowerDownRight", "mouthPressRight", "mouthSmileRight", "mouthStretchRight",  "mouthUpperUpRight",
    "mouthClose",      "mouthFunnel",      "mouthPucker",       "mouthRollLower",      "mouthRollUpper",
    "mouthShrugLower", "mouthShrugUpper",  "jawLeft",           "jawRight",            "jawForward",
    "jawOpen",         "tongueOut",
};

// Left-right landmark pairs of the 33-point body pose, swapped when the picture is mirrored.
constexpr std::array<std::pair<std::size_t, std::size_t>, 16> kPosePairs{{
    {1, 4}, {2, 5}, {3, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16},
    {17, 18}, {19, 20}, {21, 22}, {23, 24}, {25, 26}, {27, 28}, {29, 30}, {31, 32},
}};

class ByteWriter {
 public:
  explicit ByteWriter(std::size_t size) { bytes_.reserve(size); }

  void ascii(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void u8(uint8_t value) { bytes_.push_back(value); }
  void u16(uint16_t value) { little(value); }
  void i32(int32_t value) { little(static_cast<uint32_t>(value)); }
  void f32(float value) { little(std::bit_cast<uint32_t>(value)); }
  void point(const Vec3f& p) {
    f32(p.x);
    f32(p.y);
    f32(p.z);
  }
  BridgeBytes take() { return std::move(bytes_); }

 private:
  template <class U>
  void little(U value) {
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  BridgeBytes bytes_;
};

void writeFloats(ByteWriter& out, const std::vector<float>& values, std::size_t count, std::span<const float> fallback) {
  const bool use = values.size() >= count;
  for (std::size_t i = 0; i < count; ++i) out.f32(use ? values[i] : fallback[i]);
}

void writePoints(ByteWriter& out, const std::vector<Vec3f>& points, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out.point(i < points.size() ? points[i] : Vec3f{});
}

std::string mirroredName(std::string name) {
  auto endsWith = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith("Left")) return name.substr(0, name.size() - 4) + "Right";
  if (endsWith("Right")) return name.substr(0, name.size() - 5) + "Left";
  return name;
}

// The unit quaternion of a rotation matrix; m(r, c) is 1-based as the frame's scene convention writes it.
std::vector<float> quaternionOf(const Mat3f& matrix) {
  auto m = [&](int r, int c) { return matrix.m[r - 1][c - 1]; };
  const float t = m(1, 1) + m(2, 2) + m(3, 3);
  if (t >= 0) {
    const float s = 2 * std::sqrt(1 + t);
    return {(m(3, 2) - m(2, 3)) / s, (m(1, 3) - m(3, 1)) / s, (m(2, 1) - m(1, 2)) / s, s / 4};
  }
  if (m(1, 1) >= m(2, 2) && m(1, 1) >= m(3, 3)) {
    const float s = 2 * std::sqrt(1 + m(1, 1) - m(2, 2) - m(3, 3));
    return {s / 4, (m(2, 1) + m(1, 2)) / s, (m(3, 1) + m(1, 3)) / s, (m(3, 2) - m(2, 3)) / s};
  }
  if (m(2, 2) >= m(3, 3)) {
    const float s = 2 * std::sqrt(1 + m(2, 2) - m(1, 1) - m(3, 3));
    return {(m(2, 1) + m(1, 2)) / s, s / 4, (m(3, 2) + m(2, 3)) / s, (m(1, 3) - m(3, 1)) / s};
  }
  const float s = 2 * std::sqrt(1 + m(3, 3) - m(1, 1) - m(2, 2));
  return {(m(3, 1) + m(1, 3)) / s, (m(3, 2) + m(2, 3)) / s, s / 4, (m(2, 1) - m(1, 2)) / s};
}

// The tracker's camera looks down -z with y up; the page's scene flips y and z. A mirrored picture
// also reflects x, which negates exactly the elements that couple x with another axis.
std::vector<float> sceneHead(const std::vector<float>& poseRotation, bool mirrored) {
  Mat3f r = FaceKitBlendshapeUtil::rotationMatrix(poseRotation);
  for (int c = 0; c < 3; ++c) {
    r.m[1][c] = -r.m[1][c];
    r.m[2][c] = -r.m[2][c];
  }
  if (mirrored) {
    r.m[0][1] = -r.m[0][1];
    r.m[0][2] = -r.m[0][2];
    r.m[1][0] = -r.m[1][0];
    r.m[2][0] = -r.m[2][0];
  }
  return quaternionOf(r);
}

float areaOf(float width, float height) {
  const float area = width * height;
  return std::isnan(area) || area < 0 ? 0.0f : area;
}

// Padding comes first, so a mirrored pose always swaps every pair and a padded point is mirrored like
// a measured one; the page can then rely on 33 entries in each list.
PoseTrackingSnapshot paddedPose(PoseTrackingSnapshot pose) {
  pose.normalized.resize(VRMBridgeCodec::kPosePointCount);
  pose.world.resize(VRMBridgeCodec::kPosePointCount);
  pose.visibility.resize(VRMBridgeCodec::kPosePointCount, 0.0f);
  return pose;
}

void mirrorPoseInPlace(PoseTrackingSnapshot& pose) {
  for (Vec3f& p : pose.normalized) p.x = 1 - p.x;
  for (Vec3f& p : pose.world) p.x = -p.x;
  for (const auto& [a, b] : kPosePairs) {
    std::swap(pose.normalized[a], pose.normalized[b]);
    std::swap(pose.world[a], pose.world[b]);
    std::swap(pose.visibility[a], pose.visibility[b]);
  }
}

bool hasPoseBlock(const std::optional<PoseTrackingSnapshot>& pose) {
  return pose && pose->tracked && pose->normalized.size() >= VRMBridgeCodec::kPosePointCount;
}

void writePose(ByteWriter& out, PoseTrackingSnapshot pose, bool mirrored) {
  pose = paddedPose(std::move(pose));
  if (mirrored) mirrorPoseInPlace(pose);
  out.u16(static_cast<uint16_t>(VRMBridgeCodec::kPosePointCount));
  out.u16(0);
  for (std::size_t i = 0; i < VRMBridgeCodec::kPosePointCount; ++i) {
    out.point(pose.normalized[i]);
    out.f32(pose.visibility[i]);
  }
  writePoints(out, pose.world, VRMBridgeCodec::kPosePointCount);
}

void writeHand(ByteWriter& out, const VRMHandInput& hand) {
  out.f32(hand.score);
  out.u8(hand.right ? 1 : 0);
  out.u8(hand.world.size() >= VRMBridgeCodec::kHandPointCount ? 1 : 0);
  out.u8(0);
  out.u8(0);
  writePoints(out, hand.landmarks, VRMBridgeCodec::kHandPointCount);
  writePoints(out, hand.norm, VRMBridgeCodec::kHandPointCount);
  writePoints(out, hand.world, VRMBridgeCodec::kHandPointCount);
}

int32_t clampedToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

const std::array<std::string_view, 52>& VRMBridgeCodec::expressionNames() { return kExpressionNames; }

float VRMBridgeCodec::normalizedWeight(float value) {
  if (std::fabs(value) > 1.5f) value /= 100;
  if (std::isnan(value) || value > 1) value = 1;
  return value < 0 ? 0.0f : value;
}

BridgeBytes VRMBridgeCodec::encodeTracking(const VRMTrackingInput& input) {
  static constexpr float kIdentity[4] = {0, 0, 0, 1};
  static constexpr float kZeros[4] = {0, 0, 0, 0};
  const bool hasRect = input.faceRect.size() >= 4;
  ByteWriter out(kTrackingFrameSize);
  out.ascii("VRMT");
  out.u16(1);
  out.u16(static_cast<uint16_t>((input.tracked ? 1 : 0) | (input.holding ? 2 : 0) | (hasRect ? 4 : 0)));
  writeFloats(out, input.head, 4, kIdentity);
  writeFloats(out, input.translation, 3, kZeros);
  out.f32(input.faceArea);
  writeFloats(out, input.faceRect, 4, kZeros);
  out.f32(input.cameraFovYDegrees);
  out.f32(input.cameraFx);
  out.f32(input.cameraFy);
  out.u16(static_cast<uint16_t>(kExpressionNames.size()));
  out.u16(0);
  for (std::string_view name : kExpressionNames) {
    const auto found = input.expressions.find(std::string(name));
    out.f32(found == input.expressions.end() ? 0.0f : found->second);
  }
  return out.take();
}

BridgeBytes VRMBridgeCodec::encodeHands(const VRMHandsInput& input) {
  const bool withPose = hasPoseBlock(input.pose);
  const std::size_t count = std::min<std::size_t>(input.hands.size(), UINT16_MAX);
  ByteWriter out(kHandsHeaderSize + kHandRecordSize * count + (withPose ? kPoseBlockSize : 0));
  out.ascii("VRMH");
  out.u16(3);
  out.u16(static_cast<uint16_t>((input.leftMaybeLost ? 1 : 0) | (input.rightMaybeLost ? 2 : 0) | (withPose ? 4 : 0)));
  out.i32(clampedToInt32(input.imageWidth));
  out.i32(clampedToInt32(input.imageHeight));
  out.u16(static_cast<uint16_t>(count));
  out.u16(0);
  for (std::size_t i = 0; i < count; ++i) writeHand(out, input.hands[i]);
  if (withPose) writePose(out, *input.pose, input.mirrored);
  return out.take();
}

VRMTrackingInput VRMBridgeCodec::preparedTracking(const TrackingSnapshot& snapshot, bool mirrored) {
  VRMTrackingInput input;
  for (const BlendshapeValue& shape : snapshot.blendshapes) {
    std::string name = FaceKitBlendshapeUtil::normalizeFaceKitName(shape.name);
    if (mirrored) name = mirroredName(std::move(name));
    input.expressions[name] = normalizedWeight(shape.value);
  }
  input.expressions["tongueOut"] = normalizedWeight(snapshot.tongueOut);

  input.tracked = snapshot.trackedFaceCount > 0;
  input.holding = snapshot.isHoldingLastFrame;
  input.head = (input.tracked || input.holding) && snapshot.poseRotation.size() >= 9
                   ? sceneHead(snapshot.poseRotation, mirrored)
                   : std::vector<float>{0, 0, 0, 1};

  if (snapshot.poseTranslation.size() >= 3) {
    input.translation.assign(snapshot.poseTranslation.begin(), snapshot.poseTranslation.begin() + 3);
    if (mirrored) input.translation[0] = -input.translation[0];
  } else {
    input.translation = {0, 0, 0};
  }

  if (!snapshot.detectedFaces.empty()) {
    const DetectedFaceRect& face = snapshot.detectedFaces.front();
    input.faceRect = {mirrored ? 1 - face.x - face.width : face.x, 1 - face.y - face.height, face.width, face.height};
    input.faceArea = areaOf(face.width, face.height);
  }
  input.cameraFovYDegrees = snapshot.cameraFovYDegrees;
  input.cameraFx = snapshot.cameraFx;
  input.cameraFy = snapshot.cameraFy;
  return input;
}

VRMHandsInput VRMBridgeCodec::preparedHands(const HandTrackingSnapshot& snapshot, bool mirrored) {
  VRMHandsInput input;
  input.imageWidth = snapshot.imageWidth;
  input.imageHeight = snapshot.imageHeight;
  // The page reads each arm's lost flag by the side it shows, so the flags change sides with the hands.
  input.leftMaybeLost = mirrored ? snapshot.rightMaybeLost : snapshot.leftMaybeLost;
  input.rightMaybeLost = mirrored ? snapshot.leftMaybeLost : snapshot.rightMaybeLost;
  input.pose = snapshot.pose;
  input.mirrored = mirrored;
  const float w = static_cast<float>(std::max<int64_t>(snapshot.imageWidth, 1));
  const float h = static_cast<float>(std::max<int64_t>(snapshot.imageHeight, 1));
  for (const HandTrackingSnapshot::Hand& hand : snapshot.hands) {
    VRMHandInput out{hand.score, hand.isRightHand, hand.xyz, {}, hand.world};
    if (hand.imageXYZ.size() == kHandPointCount) {
      for (const Vec3f& p : hand.imageXYZ) out.norm.push_back({p.x / w, p.y / h, p.z / w});
    } else {
      for (const Vec3f& p : hand.xyz) out.norm.push_back({p.x / 224, p.y / 224, p.z / 224});
    }
    if (mirrored) {
      for (Vec3f& p : out.norm) p.x = 1 - p.x;
      for (Vec3f& p : out.world) p.x = -p.x;
      out.right = !out.right;
    }
    input.hands.push_back(std::move(out));
  }
  return input;
}

}  // namespace kanvel
