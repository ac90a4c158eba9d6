#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/facekit/BoundSession.h"
#include "platform/facekit/FaceGeometry.h"
#include "platform/vision/OnnxSession.h"

// The 66-point landmark model (lm_model0_opt.onnx): a face box in, one heatmap and two sub-cell
// offset maps per point out.
namespace kanvel::facekit {

inline constexpr const char* kLandmarkModelFile = "lm_model0_opt.onnx";

struct LandmarkFit {
  Shape68 shape;              // pixels, 68-point layout (60 = 48, 64 = 54)
  double confidence = 0;      // mean of the points' heatmap peaks, 0..1
  bool operator==(const LandmarkFit&) const = default;
};

class LandmarkModel {
 public:
  // The model calls a box a face above this mean confidence.
  static constexpr double kFaceConfidence = 0.6;

  static std::unique_ptr<LandmarkModel> open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                             std::string& detail);

  // None when the box's crop is under 4 pixels or the run fails; a fit below kFaceConfidence is
  // returned all the same, for the caller to judge.
  std::optional<LandmarkFit> fit(const cv::Mat& luma, const cv::Rect2d& box);

  // The box the next frame's crop starts from: the points' extent.
  static cv::Rect2d extentOf(const Shape68& shape);

 private:
  explicit LandmarkModel(std::unique_ptr<BoundSession> session) : session_(std::move(session)) {}
  std::unique_ptr<BoundSession> session_;
  cv::Mat floats_, resized_;
};

}  // namespace kanvel::facekit
