#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/vision/OnnxSession.h"

// Whole-frame face detection with the face-detection model (mnv3_detection_opt.onnx): the frame
// squeezed to 224 x 224, a centre-score map and a radius map at stride 4.
namespace kanvel::platform::vision {

inline constexpr const char* kFaceDetectionModelFile = "mnv3_detection_opt.onnx";

// Pixels, top-left origin. The box is square in the model's 224 x 224 space, so it is wider than
// tall in a 4:3 frame.
struct ModelFace {
  double x = 0, y = 0, width = 0, height = 0;
  double score = 0;
  bool operator==(const ModelFace&) const = default;
};

class FaceDetectionModel {
 public:
  static constexpr int kMaxFaces = 4;
  static constexpr double kScoreThreshold = 0.6;

  static std::unique_ptr<FaceDetectionModel> open(const std::filesystem::path& model, OnnxError& error, std::string& detail);

  // Faces scoring above the threshold, highest score first (the model's own ranking).
  std::vector<ModelFace> detect(const cv::Mat& luma);

  // The performer first: the face nearest `near` when given (a face the tracker just lost), else the
  // largest. Scores rank small background faces above the performer on some frames, so they are
  // never the order to trust.
  static void performerFirst(std::vector<ModelFace>& faces, const std::optional<cv::Rect2d>& near = std::nullopt);

 private:
  explicit FaceDetectionModel(std::unique_ptr<OnnxSession> session) : session_(std::move(session)) {}
  std::unique_ptr<OnnxSession> session_;
  cv::Mat padded_, resized_, floats_;
  std::vector<float> tensor_;
};

}  // namespace kanvel::platform::vision
