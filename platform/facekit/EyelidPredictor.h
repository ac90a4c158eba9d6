#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "platform/facekit/FaceGeometry.h"

namespace dlib {
class shape_predictor;
}

// Eyelids that follow a blink: dlib's 68-point predictor, run on a box placed from the landmark
// model's points the way dlib's own face detector frames a face. The landmark model's eyelids barely
// move when the eyes close, so only the twelve eye points (36-47) are taken from here.
namespace kanvel::facekit {

inline constexpr const char* kDefaultPredictorPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

class EyelidPredictor {
 public:
  // The predictor is large (about 100 MB); every engine of the process shares one. Null with `error`
  // filled when the file cannot be read.
  static std::shared_ptr<const dlib::shape_predictor> sharedPredictor(const std::filesystem::path& path, std::string& error);

  explicit EyelidPredictor(std::shared_ptr<const dlib::shape_predictor> predictor) : predictor_(std::move(predictor)) {}

  // Replaces points 36-47 of `shape` with the predictor's.
  void placeEyelids(const cv::Mat& luma, Shape68& shape) const;

  // The square the predictor expects around a face with these points.
  static cv::Rect2d predictorBox(const Shape68& shape);

 private:
  std::shared_ptr<const dlib::shape_predictor> predictor_;
};

}  // namespace kanvel::facekit
