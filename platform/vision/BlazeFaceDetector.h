#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vision/FrameCrop.h"
#include "platform/vision/ModelSession.h"

// MediaPipe's short-range face detector (BlazeFace, face_detector.onnx): a square of the frame at
// 128 x 128 in, a box and six keypoints for each of 896 anchors out, merged by a score-weighted
// non-maximum suppression. It finds faces that fill from about a tenth of the square upward.
namespace kanvel::platform::vision {

inline constexpr const char* kFaceDetectorModelFile = "face_detector.onnx";

struct NormalizedPoint {
  double x = 0, y = 0;
  bool operator==(const NormalizedPoint&) const = default;
};

// Normalised to the frame, y down.
struct FaceDetection {
  double xmin = 0, ymin = 0, width = 0, height = 0;
  // The subject's right eye (on the image's left for a face toward the camera), left eye, nose tip,
  // mouth centre, right and left tragion.
  std::array<NormalizedPoint, 6> keypoints{};
  double score = 0;  // 0..1
  bool operator==(const FaceDetection&) const = default;
};

class BlazeFaceDetector {
 public:
  static constexpr int kSide = 128;
  static constexpr double kMinScore = 0.5;
  // Boxes overlapping the best one by more than this (intersection over union) are merged into it.
  static constexpr double kMergeOverlap = 0.3;
  static constexpr std::size_t kKeypoints = 6;

  static std::unique_ptr<BlazeFaceDetector> open(const std::filesystem::path& model, OnnxError& error, std::string& detail);

  // The faces of the whole frame, fitted into the model's square with black above and below (or at
  // the sides), best first.
  std::vector<FaceDetection> detect(const FramePlanes& frame);
  // The faces inside an upright square region of the frame, best first.
  std::vector<FaceDetection> detect(const FramePlanes& frame, const Region& square);

  // The region a frame is fitted into for a whole-frame detection.
  static Region wholeFrame(int frameWidth, int frameHeight);
  // The head's roll from the eye keypoints, radians, positive counter-clockwise on screen.
  static double roll(const FaceDetection& face, int frameWidth, int frameHeight);

  // The decoding on its own: regressors [896 x 16] and score logits [896] of the model's square to
  // merged detections normalised to that square.
  static std::vector<FaceDetection> decode(std::span<const float> regressors, std::span<const float> logits);

 private:
  explicit BlazeFaceDetector(std::unique_ptr<ModelSession> session) : session_(std::move(session)) {}
  std::unique_ptr<ModelSession> session_;
};

}  // namespace kanvel::platform::vision
