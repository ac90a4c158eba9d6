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

// A face box turned with the face: its sides run along and across the face's own axes, `angle`
// radians from the image's (positive turns the box's x axis toward the image's y, clockwise on
// screen), about `centre`.
struct TurnedBox {
  Point2 centre;
  double width = 0, height = 0, angle = 0;
  bool operator==(const TurnedBox&) const = default;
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
  // The same from a turned box: the crop is cut along the box's sides, so that the model sees a
  // rolled face upright (it was trained on upright faces and places points on a rolled one a little
  // off, differently for each angle). A box at angle 0 is cut exactly as the rectangle above.
  std::optional<LandmarkFit> fitTurned(const cv::Mat& luma, const TurnedBox& box);

  // The box the next frame's crop starts from: the points' extent, along the image's axes or along
  // those of a box turned by `angle`.
  static cv::Rect2d extentOf(const Shape68& shape);
  static TurnedBox extentOf(const Shape68& shape, double angle);

 private:
  explicit LandmarkModel(std::unique_ptr<BoundSession> session) : session_(std::move(session)) {}
  // Runs the model on `resized_` and maps 224-space point (u, v) to the image as
  // origin + u * xStep + v * yStep.
  std::optional<LandmarkFit> decode(Point2 origin, Point2 xStep, Point2 yStep);
  std::unique_ptr<BoundSession> session_;
  cv::Mat floats_, turned_, resized_;
};

}  // namespace kanvel::facekit
