#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/vision/FrameCrop.h"
#include "platform/vision/ModelSession.h"

// MediaPipe's face mesh (face_landmarks_detector.onnx): a turned square of the frame at 256 x 256 in,
// 478 points out (468 of the face's surface, then the two irises' centres and rims) with how sure the
// model is that it sees a face.
namespace kanvel::facekit {

inline constexpr const char* kFaceMeshModelFile = "face_landmarks_detector.onnx";
// The same graph with each PRelu spelled out, which the runtime runs three times as fast; the build
// writes it beside the engine library.
inline constexpr const char* kExpandedFaceMeshModelFile = "face_landmarks_detector.expanded.onnx";

// Frame pixels, y down; z is the depth the model gives, toward the camera negative, in the same
// pixels as x.
struct MeshPoint {
  double x = 0, y = 0, z = 0;
  bool operator==(const MeshPoint&) const = default;
};

inline constexpr std::size_t kMeshPoints = 478;
using Mesh = std::array<MeshPoint, kMeshPoints>;

// Points the engine reads by number: the eye corners the crop is levelled by (the subject's right
// eye's outer corner, on the image's left, and the left eye's), and the irises' centres.
namespace mesh {
inline constexpr int rightEyeOuter = 33, rightEyeInner = 133, leftEyeInner = 362, leftEyeOuter = 263;
inline constexpr int rightIris = 468, leftIris = 473;
}  // namespace mesh

struct MeshFit {
  Mesh points{};
  double presence = 0;  // 0..1
  bool operator==(const MeshFit&) const = default;
};

class FaceMeshModel {
 public:
  static constexpr int kSide = 256;
  // The model sees a face above this presence.
  static constexpr double kMinPresence = 0.5;
  // The next frame's region: the points' extent, levelled along the eye corners and scaled by this.
  static constexpr double kRegionScale = 1.5;

  static std::unique_ptr<FaceMeshModel> open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                             std::string& detail);

  // None only when the region cannot be cut or the run fails; a fit of low presence is returned all
  // the same, for the caller to judge.
  std::optional<MeshFit> fit(const platform::vision::FramePlanes& frame, const platform::vision::Region& region);

  // Where the model should look for this face in the next frame.
  static platform::vision::Region nextRegion(const Mesh& points, int frameWidth, int frameHeight);

 private:
  explicit FaceMeshModel(std::unique_ptr<platform::vision::ModelSession> session) : session_(std::move(session)) {}
  std::unique_ptr<platform::vision::ModelSession> session_;
};

}  // namespace kanvel::facekit
