#include "platform/vision/FrontalFaceDetector.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kanvel::platform::vision {

struct FrontalFaceDetector::Impl {
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  dlib::array2d<unsigned char> full;
  dlib::array2d<unsigned char> scaled;
};

FrontalFaceDetector::FrontalFaceDetector() : impl_(std::make_unique<Impl>()) {}
FrontalFaceDetector::~FrontalFaceDetector() = default;

DetectionResult FrontalFaceDetector::detect(const GrayImage& image) {
  DetectionResult result;
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 ||
      image.bytesPerRow < static_cast<size_t>(image.width)) {
    result.error = DetectionError::invalidImage;
    return result;
  }
  try {
    impl_->full.set_size(image.height, image.width);
    for (int row = 0; row < image.height; ++row) {
      const uint8_t* source = image.pixels + static_cast<size_t>(row) * image.bytesPerRow;
      std::copy(source, source + image.width, &impl_->full[row][0]);
    }
    const dlib::array2d<unsigned char>* input = &impl_->full;
    if (image.width > kMaxDetectionWidth) {
      const double scale = static_cast<double>(kMaxDetectionWidth) / image.width;
      impl_->scaled.set_size(std::max(1L, std::lround(image.height * scale)), kMaxDetectionWidth);
      dlib::resize_image(impl_->full, impl_->scaled);
      input = &impl_->scaled;
    }
    std::vector<dlib::rect_detection> detections;
    impl_->detector(*input, detections);
    std::sort(detections.begin(), detections.end(),
              [](const auto& a, const auto& b) { return a.detection_confidence > b.detection_confidence; });

    const double inputWidth = static_cast<double>(input->nc());
    const double inputHeight = static_cast<double>(input->nr());
    for (const auto& detection : detections) {
      // The detector may place a box partly outside the image; keep the part inside it.
      const long left = std::clamp(detection.rect.left(), 0L, input->nc());
      const long right = std::clamp(detection.rect.right() + 1, 0L, input->nc());
      const long top = std::clamp(detection.rect.top(), 0L, input->nr());
      const long bottom = std::clamp(detection.rect.bottom() + 1, 0L, input->nr());
      if (right <= left || bottom <= top) continue;
      FaceObservation face;
      face.x = static_cast<float>(left / inputWidth);
      face.width = static_cast<float>((right - left) / inputWidth);
      face.height = static_cast<float>((bottom - top) / inputHeight);
      face.y = static_cast<float>((inputHeight - bottom) / inputHeight);
      result.faces.push_back(face);
    }
  } catch (const std::exception&) {
    result.faces.clear();
    result.error = DetectionError::detectorFailed;
  }
  return result;
}

}  // namespace kanvel::platform::vision
