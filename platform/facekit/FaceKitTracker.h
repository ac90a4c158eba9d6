#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/facekit/BlendshapeModel.h"
#include "platform/facekit/FaceGeometry.h"
#include "platform/facekit/FaceKitInterface.h"
#include "platform/facekit/FaceMeshModel.h"
#include "platform/facekit/HeadPoseSolver.h"

// The engine's inside: one tracked face per frame, on MediaPipe's face landmarker. The face mesh
// follows the face from its own last points; a seed box or, with none, the face detector finds it
// again. The blendshape model reads the expression from the mesh, made relative to the performer;
// the head pose is fitted to a generic face from the mesh's stable points; the eyes' angles come from
// the irises.
namespace kanvel::facekit {

// Normalised 0..1, top-left origin: the engine's own rectangle convention.
struct NormalizedRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NormalizedRect&) const = default;
};

struct SeedBox {
  NormalizedRect rect;
  double roll = 0;  // radians, counter-clockwise on screen
  bool operator==(const SeedBox&) const = default;
};

struct Detection {
  NormalizedRect rect;
  double score = 0;  // 0..1
  double roll = 0;
  bool operator==(const Detection&) const = default;
};

struct FaceState {
  std::array<float, 51> blendshapes{};
  HeadPose pose;
  std::array<double, 3> gaze{0, 0, 1};
  double leftEyePitch = 0, leftEyeYaw = 0, rightEyePitch = 0, rightEyeYaw = 0;
  std::array<double, 3> leftEye{0, 0, 0}, rightEye{0, 0, 0};  // eye centres, camera space
  bool operator==(const FaceState&) const = default;
};

struct TrackedFace {
  NormalizedRect rect;
  double confidence = 0;          // 0..1
  std::vector<Point2> landmarks;  // 66 points in image pixels, top-left origin (see kLandmarkIndices)
  // The mesh's points in image pixels, and in the face's own frame: metres, x to the subject's left,
  // y up, z out of the face.
  Mesh imagePoints{};
  std::vector<std::array<float, 3>> mesh;
  // The blendshape model's own scores, before they are made the face kit's and relative to the performer.
  ModelScores modelScores{};
  FaceState raw, smooth;
  bool operator==(const TrackedFace&) const = default;
};

struct FrameAnalysis {
  std::vector<Detection> detections;
  std::optional<TrackedFace> face;
  bool operator==(const FrameAnalysis&) const = default;
};

// The 66 of the 68-point layout the engine reports: the two inner mouth corners (60 and 64), which
// fall on the outer ones, are left out.
extern const std::array<int, 66> kLandmarkIndices;
const std::array<std::string, 66>& landmarkNames();
// The mesh point that stands for each point of the 68-point layout (60 and 64 repeat 48 and 54).
extern const std::array<int, 68> kMeshPointOf68;
// The 68-point layout of a mesh.
Shape68 shape68Of(const Mesh& mesh);

// A model file the engine could not open: which one, and why.
struct ModelFailure {
  std::filesystem::path file;
  platform::vision::OnnxError problem = platform::vision::OnnxError::modelMissing;
  std::string detail;  // the runtime's or the system's own words, when they had some
  bool operator==(const ModelFailure&) const = default;
};

class FaceKitTracker {
 public:
  // A frame this long after the last tracked one starts a new track from the seeds.
  static constexpr double kTrackGapSeconds = 0.5;
  // A face lost this long is taken for a new performer: the expression baselines start over.
  static constexpr double kForgetSeconds = 3.0;

  // Null with `failure` set when a model cannot be opened.
  static std::unique_ptr<FaceKitTracker> open(const std::filesystem::path& modelsDirectory, ModelFailure& failure);
  ~FaceKitTracker();

  // Seeds are tried after the engine's own track; with no track and no seed the whole frame is
  // searched. `camera` may have fx = 0 for "unknown".
  FrameAnalysis analyze(const KanvelFaceKitImage& image, std::span<const SeedBox> seeds, const CameraMatrix& camera,
                        double timestampSeconds);

 private:
  struct Impl;
  explicit FaceKitTracker(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kanvel::facekit
