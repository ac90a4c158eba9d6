#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Values that cross the face-engine bridge: seed boxes and intrinsics going in, frame output,
// tracked faces and model semantics coming back. Each owns its lists and bytes, so an output stays
// valid after the engine's result dictionary is gone.
namespace kanvel {

inline constexpr std::size_t FaceCVAMaxBlendshapeCount = 51;
inline constexpr std::size_t FaceCVAMaxLandmarkNumbers = 132;
inline constexpr std::size_t FaceCVAMaxMeshNumbers = 3660;
inline constexpr std::size_t FaceCVAMaxQuadIndices = 4608;

// A face rectangle normalised to the frame (0..1).
struct FaceCVADetectedFaceBox {
  float x = 0, y = 0, width = 0, height = 0;
  float roll = 0, pitch = 0, yaw = 0;
  std::int64_t detectorFaceID = -1;
  // True: y is measured from the bottom edge (the detector's convention); false: from the top edge
  // (the engine's convention, and that of every box parsed from a result).
  bool visionBottomLeftOrigin = true;
  bool operator==(const FaceCVADetectedFaceBox&) const = default;
};

struct FaceCVACameraIntrinsics {
  float fx = 0, fy = 0, cx = 0, cy = 0;  // pixels
  bool operator==(const FaceCVACameraIntrinsics&) const = default;
};

// One tracked face, in the engine's own units and axes.
struct FaceCVATrackedFaceResult {
  bool valid = false;
  std::string faceID;
  float confidence = 0;
  std::int64_t confidenceLevel = 0, failureType = 0, exceededDefaultThresholdsMask = 0;
  float tongueOut = 0;
  float angleRoll = 0, anglePitch = 0, angleYaw = 0;
  std::vector<float> blendshapes;  // engine order, at most FaceCVAMaxBlendshapeCount
  std::vector<float> landmarkXY;   // x, y pairs, at most FaceCVAMaxLandmarkNumbers numbers
  std::vector<float> meshXYZ;      // x, y, z triples, at most FaceCVAMaxMeshNumbers numbers
  float rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  std::vector<float> poseRotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // 3x3 row-major
  std::vector<float> poseTranslation{0, 0, 0};
  std::vector<float> gazeXYZ{0, 0, 0};
  float leftEyePitch = 0, leftEyeYaw = 0, rightEyePitch = 0, rightEyeYaw = 0;
  float studioBlinkLeft = 0, studioBlinkRight = 0, virtualBlinkLeft = 0, virtualBlinkRight = 0;
  std::vector<float> leftEyeXYZ{0, 0, 0}, rightEyeXYZ{0, 0, 0};
  std::string recognitionFrameworkVersion;
  std::optional<std::vector<std::uint8_t>> faceprintSnapshotCoefficients, identitySnapshotCoefficients, identityCoefficients;
  bool operator==(const FaceCVATrackedFaceResult&) const = default;
};

struct FaceCVAFrameOutput {
  std::uint64_t detectedFaceCount = 0;
  std::uint64_t trackedFaceCount = 0;
  double timestampSeconds = 0;
  std::vector<FaceCVATrackedFaceResult> faces;
  std::vector<FaceCVADetectedFaceBox> outputDetectedFaces;
  bool operator==(const FaceCVAFrameOutput&) const = default;
};

struct FaceCVASemanticsResult {
  bool valid = false;  // true when blendshapeNames is not empty
  std::vector<std::string> blendshapeNames;
  std::vector<std::string> landmarkNames;
  std::vector<float> meshVerticesXYZ;           // at most FaceCVAMaxMeshNumbers numbers
  std::vector<std::uint32_t> meshQuadIndices;   // four per quad, at most FaceCVAMaxQuadIndices
  bool operator==(const FaceCVASemanticsResult&) const = default;
};

}  // namespace kanvel
