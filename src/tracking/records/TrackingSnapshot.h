#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/BlendshapeValue.h"
#include "tracking/records/DetectedFaceRect.h"
#include "tracking/records/VectorTypes.h"

namespace kanvel {

namespace snapshot_detail {

// Byte length of an optional byte buffer, whatever owning form the face record gives it
// (a container, std::optional of one, or a smart or plain pointer to one); absent counts as 0.
template <class T>
int64_t byteLength(const T& bytes) {
  if constexpr (requires { bytes.has_value(); }) {
    return bytes.has_value() ? byteLength(*bytes) : 0;
  } else if constexpr (std::is_pointer_v<T> || requires { bytes.get(); }) {
    return bytes ? byteLength(*bytes) : 0;
  } else if constexpr (requires { std::data(bytes); }) {
    return static_cast<int64_t>(std::size(bytes) * sizeof(*std::data(bytes)));
  } else {
    return static_cast<int64_t>(bytes.size());
  }
}

template <class Numbers>
std::vector<float> toFloats(const Numbers& numbers) {
  std::vector<float> result;
  result.reserve(std::size(numbers));
  for (const auto& n : numbers) result.push_back(static_cast<float>(n));
  return result;
}

}  // namespace snapshot_detail

// The one record in which a processed camera frame leaves the face tracker. A plain value: copied
// whole and compared field by field, floats by ordinary comparison, so a NaN anywhere makes the
// snapshot unequal to every snapshot, itself included (an unchanged frame notifies nobody, a NaN
// frame notifies every time).
//
// Landmarks, mesh, gaze, eye positions and the pose stay in the face engine's own coordinate
// space; the three identity byte counts are sizes only, no identity data enters the record.
struct TrackingSnapshot {
  std::vector<DetectedFaceRect> detectedFaces;  // normalised 0..1, bottom-left origin
  std::string faceID;
  float confidence = 0;
  int64_t confidenceLevel = 0;
  int64_t failureType = 0;
  int64_t exceededDefaultThresholdsMask = 0;
  float tongueOut = 0;
  float angleRoll = 0;
  float anglePitch = 0;
  float angleYaw = 0;
  std::vector<BlendshapeValue> blendshapes;
  // The list the blendshapes were named from, in the same order, or null when they were named
  // otherwise. Whoever renames, adds or removes a blendshape sets this again.
  BlendshapeNameList blendshapeNames;
  std::vector<Vec2f> landmarks;
  std::vector<Vec3f> meshVertices;
  std::vector<Vec4u> meshQuads;
  Size2d imageSize;
  bool isPreviewMirrored = false;
  int64_t trackedFaceCount = 0;
  double fps = 0;
  double latencyMs = 0;
  std::string faceSource = "none";  // "FaceKit", "Pose", "Vision" or "none"
  std::vector<float> poseRotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // 3x3, row by row
  std::vector<float> poseTranslation = {0, 0, 0};
  Vec3f gaze;
  float leftEyePitch = 0;
  float leftEyeYaw = 0;
  float rightEyePitch = 0;
  float rightEyeYaw = 0;
  float studioBlinkLeft = 0;
  float studioBlinkRight = 0;
  float virtualBlinkLeft = 0;
  float virtualBlinkRight = 0;
  Vec3f leftEyePosition;
  Vec3f rightEyePosition;
  std::string recognitionFrameworkVersion;
  int64_t faceprintBytes = 0;
  int64_t identitySnapshotBytes = 0;
  int64_t identityCoefficientsBytes = 0;
  bool isHoldingLastFrame = false;
  std::string cameraIntrinsicsSource = "pending";
  float cameraFx = 0;
  float cameraFy = 0;
  float cameraCx = 0;
  float cameraCy = 0;
  int64_t cameraIntrinsicsWidth = 0;
  int64_t cameraIntrinsicsHeight = 0;
  float cameraFovYDegrees = 0;
  float cameraFovXDegrees = 0;
  double faceKitMs = 0;
  double faceKitInvokeMs = 0;
  double faceKitCallbackMs = 0;
  double visionMs = 0;
  double processTotalMs = 0;
  std::string status = "Idle";
  std::string errorMessage;

  bool operator==(const TrackingSnapshot&) const = default;

  // Whether the snapshot still shows a face: tongue (signed, a negative tongue does not count),
  // any head angle or any blendshape beyond 0.0001 in magnitude.
  bool hasNonZeroExpression() const;

  // True for fewer than 9 values, or when the first 9 lie within `eps` of the identity row by row.
  static bool isApproxIdentityRotation(std::span<const float> values, float eps);

  // The first three numbers as a 3-vector, or (0, 0, 0) when there are fewer than three.
  template <class Numbers>
  static Vec3f simd3(const Numbers& numbers) {
    if (std::size(numbers) < 3) return {};
    auto it = std::begin(numbers);
    Vec3f v;
    v.x = static_cast<float>(*it++);
    v.y = static_cast<float>(*it++);
    v.z = static_cast<float>(*it);
    return v;
  }

  // Copies one valid tracked face into the snapshot, pairing its blendshape numbers by position
  // with `blendshapeNames`. `Face` is the bridge's tracked-face record: any type with the fields
  // faceID, confidence, confidenceLevel, failureType, exceededDefaultThresholdsMask, tongueOut,
  // angleRoll/Pitch/Yaw, blendshapes, landmarkXY, meshXYZ, poseRotation, poseTranslation, gazeXYZ,
  // the four eye angles, the four blinks, leftEyeXYZ, rightEyeXYZ, recognitionFrameworkVersion and
  // the optional byte buffers faceprintSnapshotCoefficients, identitySnapshotCoefficients and
  // identityCoefficients. Fields the face tracker model owns are left alone. `Names` is a plain
  // name list or a shared BlendshapeNameList, which the snapshot then keeps.
  template <class Face, class Names = std::vector<std::string>>
  void apply(const Face& face, const Names& blendshapeNames);

  // The steps of apply that take plain numbers; apply converts the face's lists and calls these.
  void applyPose(std::span<const float> rotation, std::span<const float> translation, float roll, float pitch,
                 float yaw);
  void applyBlendshapes(const std::vector<std::string>& names, std::span<const float> values);
  void applyBlendshapes(const BlendshapeNameList& names, std::span<const float> values);
  // One blendshape of value 0 per name: a face at rest.
  void restBlendshapes(const BlendshapeNameList& names);
  void applyLandmarks(std::span<const float> numbers);
  void applyMesh(std::span<const float> numbers);
};

template <class Face, class Names>
void TrackingSnapshot::apply(const Face& face, const Names& blendshapeNames) {
  using snapshot_detail::byteLength;
  using snapshot_detail::toFloats;

  faceID = face.faceID;
  confidence = static_cast<float>(face.confidence);
  confidenceLevel = static_cast<int64_t>(face.confidenceLevel);
  failureType = static_cast<int64_t>(face.failureType);
  exceededDefaultThresholdsMask = static_cast<int64_t>(face.exceededDefaultThresholdsMask);
  tongueOut = static_cast<float>(face.tongueOut);

  applyPose(toFloats(face.poseRotation), toFloats(face.poseTranslation), static_cast<float>(face.angleRoll),
            static_cast<float>(face.anglePitch), static_cast<float>(face.angleYaw));

  gaze = simd3(face.gazeXYZ);
  leftEyePitch = static_cast<float>(face.leftEyePitch);
  leftEyeYaw = static_cast<float>(face.leftEyeYaw);
  rightEyePitch = static_cast<float>(face.rightEyePitch);
  rightEyeYaw = static_cast<float>(face.rightEyeYaw);
  studioBlinkLeft = static_cast<float>(face.studioBlinkLeft);
  studioBlinkRight = static_cast<float>(face.studioBlinkRight);
  virtualBlinkLeft = static_cast<float>(face.virtualBlinkLeft);
  virtualBlinkRight = static_cast<float>(face.virtualBlinkRight);
  leftEyePosition = simd3(face.leftEyeXYZ);
  rightEyePosition = simd3(face.rightEyeXYZ);

  recognitionFrameworkVersion = face.recognitionFrameworkVersion;
  faceprintBytes = byteLength(face.faceprintSnapshotCoefficients);
  identitySnapshotBytes = byteLength(face.identitySnapshotCoefficients);
  identityCoefficientsBytes = byteLength(face.identityCoefficients);

  applyBlendshapes(blendshapeNames, toFloats(face.blendshapes));
  applyLandmarks(toFloats(face.landmarkXY));
  applyMesh(toFloats(face.meshXYZ));
}

}  // namespace kanvel
