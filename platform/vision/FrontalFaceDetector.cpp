#include "platform/vision/FrontalFaceDetector.h"

#include <algorithm>

#include "platform/files/AppPaths.h"
#include "platform/vision/FaceDetectionModel.h"

namespace kanvel::platform::vision {

FrontalFaceDetector::FrontalFaceDetector() : FrontalFaceDetector(files::resourcesDirectory() / "models" / kFaceDetectionModelFile) {}

FrontalFaceDetector::FrontalFaceDetector(const std::filesystem::path& model) {
  OnnxError error{};
  std::string detail;
  model_ = FaceDetectionModel::open(model, error, detail);
}

FrontalFaceDetector::~FrontalFaceDetector() = default;

DetectionResult FrontalFaceDetector::detect(const GrayImage& image) {
  DetectionResult result;
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || image.bytesPerRow < static_cast<size_t>(image.width)) {
    result.error = DetectionError::invalidImage;
    return result;
  }
  if (!model_) {
    result.error = DetectionError::modelUnavailable;
    return result;
  }
  const cv::Mat luma(image.height, image.width, CV_8UC1, const_cast<uint8_t*>(image.pixels), image.bytesPerRow);
  auto faces = model_->detect(luma);
  FaceDetectionModel::performerFirst(faces);
  const double w = image.width, h = image.height;
  for (const auto& face : faces) {
    // The model's box may reach past the image; keep the part inside it.
    const double left = std::clamp(face.x, 0.0, w), right = std::clamp(face.x + face.width, 0.0, w);
    const double top = std::clamp(face.y, 0.0, h), bottom = std::clamp(face.y + face.height, 0.0, h);
    if (right <= left || bottom <= top) continue;
    FaceObservation observation;
    observation.x = static_cast<float>(left / w);
    observation.width = static_cast<float>((right - left) / w);
    observation.height = static_cast<float>((bottom - top) / h);
    observation.y = static_cast<float>((h - bottom) / h);
    result.faces.push_back(observation);
  }
  return result;
}

}  // namespace kanvel::platform::vision
