#include "platform/vision/FrontalFaceDetector.h"

#include <algorithm>

#include "platform/files/AppPaths.h"
#include "platform/vision/BlazeFaceDetector.h"

namespace kanvel::platform::vision {

FrontalFaceDetector::FrontalFaceDetector() : FrontalFaceDetector(files::resourcesDirectory() / "models" / kFaceDetectorModelFile) {}

FrontalFaceDetector::FrontalFaceDetector(const std::filesystem::path& model) {
  OnnxError error{};
  std::string detail;
  model_ = BlazeFaceDetector::open(model, error, detail);
}

FrontalFaceDetector::~FrontalFaceDetector() = default;

DetectionResult FrontalFaceDetector::detect(const FramePlanes& image) {
  DetectionResult result;
  if (image.luma == nullptr || image.width <= 1 || image.height <= 1 || image.lumaBytesPerRow < static_cast<size_t>(image.width)) {
    result.error = DetectionError::invalidImage;
    return result;
  }
  if (!model_) {
    result.error = DetectionError::modelUnavailable;
    return result;
  }
  auto faces = model_->detect(image);
  // Scores rank a small face in the background above the performer on some frames; the performer
  // is the largest face.
  std::stable_sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return a.width * a.height > b.width * b.height; });
  for (const auto& face : faces) {
    // The box may reach past the image; keep the part inside it.
    const double left = std::clamp(face.xmin, 0.0, 1.0), right = std::clamp(face.xmin + face.width, 0.0, 1.0);
    const double top = std::clamp(face.ymin, 0.0, 1.0), bottom = std::clamp(face.ymin + face.height, 0.0, 1.0);
    if (right <= left || bottom <= top) continue;
    FaceObservation observation;
    observation.x = static_cast<float>(left);
    observation.width = static_cast<float>(right - left);
    observation.height = static_cast<float>(bottom - top);
    observation.y = static_cast<float>(1.0 - bottom);
    observation.roll = static_cast<float>(BlazeFaceDetector::roll(face, image.width, image.height));
    result.faces.push_back(observation);
  }
  return result;
}

}  // namespace kanvel::platform::vision
