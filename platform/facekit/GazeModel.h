#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/facekit/FaceGeometry.h"
#include "platform/vision/OnnxSession.h"

// The eye-gaze model (mnv3_gaze32_split_opt.onnx): both eyes cut along their corner lines, 32 x 32
// each, the left eye mirrored so that the model sees two right eyes; a pupil heatmap per eye out.
namespace kanvel::facekit {

inline constexpr const char* kGazeModelFile = "mnv3_gaze32_split_opt.onnx";

struct Pupil {
  Point2 position;  // image pixels
  double confidence = 0;
  bool operator==(const Pupil&) const = default;
};

// The subject's right eye is the one on the image's left (points 36-41).
struct Pupils {
  Pupil right, left;
  bool operator==(const Pupils&) const = default;
};

class GazeModel {
 public:
  static std::unique_ptr<GazeModel> open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                         std::string& detail);

  std::optional<Pupils> pupils(const cv::Mat& luma, const Shape68& shape);

 private:
  struct EyeCrop;
  explicit GazeModel(std::unique_ptr<platform::vision::OnnxSession> session) : session_(std::move(session)) {}
  std::optional<EyeCrop> cutEye(const cv::Mat& face, Point2 c1, Point2 c2, bool mirror);
  std::unique_ptr<platform::vision::OnnxSession> session_;
  std::vector<float> tensor_;
};

}  // namespace kanvel::facekit
