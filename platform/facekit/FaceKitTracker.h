#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/facekit/FaceKitInterface.h"
#include "platform/facekit/LandmarkExpressions.h"

namespace dlib {
class shape_predictor;
}

// The engine's inside: one tracked face per frame from a seed box, with dlib's 68-point shape,
// a head pose fitted to a generic face and the expressions the landmarks support.
namespace kanvel::facekit {

// Normalised 0..1, top-left origin: the engine's own rectangle convention.
struct NormalizedRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct SeedBox {
  NormalizedRect rect;
  double roll = 0;
};

struct CameraMatrix {
  double fx = 0, fy = 0, cx = 0, cy = 0;
};

struct Detection {
  NormalizedRect rect;
  double score = 0;  // the detector's margin: above 0 is a confident face
  double roll = 0;
};

struct HeadPose {
  // Camera space with x to the image's right, y up and z toward the viewer, metres; the face's own
  // axes are x to the subject's left, y up and z out of the face, so a face looking straight into
  // the camera has the identity rotation. Angles decompose R = Ry(yaw) Rx(pitch) Rz(roll), radians.
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> translation{0, 0, 0};
  double yaw = 0, pitch = 0, roll = 0;
};

struct FaceState {
  std::array<float, 51> blendshapes{};
  HeadPose pose;
  std::array<double, 3> gaze{0, 0, 1};
  double leftEyePitch = 0, leftEyeYaw = 0, rightEyePitch = 0, rightEyeYaw = 0;
  std::array<double, 3> leftEye{0, 0, 0}, rightEye{0, 0, 0};  // eye centres, camera space
};

struct TrackedFace {
  NormalizedRect rect;
  double confidence = 0;  // 0..1
  std::vector<Point2> landmarks;  // 66 points, normalised top-left (see kLandmarkIndices)
  FaceState raw, smooth;
};

struct FrameAnalysis {
  std::vector<Detection> detections;
  std::optional<TrackedFace> face;
};

// The 66 of dlib's 68 points the engine reports: the two inner mouth corners (60 and 64) are left out,
// as in the common 66-point markup, so that the landmark list fits the bridge's cap of 132 numbers.
extern const std::array<int, 66> kLandmarkIndices;
const std::array<std::string, 66>& landmarkNames();

inline constexpr const char* kDefaultPredictorPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

class FaceKitTracker {
 public:
  // The predictor is large (about 100 MB); every tracker of the process shares one. Null with
  // `error` filled when the file cannot be read.
  static std::shared_ptr<const dlib::shape_predictor> sharedPredictor(const std::filesystem::path& path, std::string& error);

  explicit FaceKitTracker(std::shared_ptr<const dlib::shape_predictor> predictor);
  ~FaceKitTracker();

  // Seeds are tried in order; the first in which a face is confirmed is tracked. With no seed the
  // whole frame is searched. `camera` may have fx = 0 for "unknown".
  FrameAnalysis analyze(const KanvelFaceKitImage& image, std::span<const SeedBox> seeds, const CameraMatrix& camera,
                        double timestampSeconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kanvel::facekit
