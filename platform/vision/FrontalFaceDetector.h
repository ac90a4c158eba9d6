#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/vision/FrameCrop.h"

// Face rectangles in a camera frame, in the shape the face tracker's seed boxes take: normalised to
// the image (0..1) with the origin at the bottom-left corner. MediaPipe's face detector does the work;
// its eye keypoints give the head's roll, and it estimates no pitch or yaw.
namespace kanvel::platform::vision {

class BlazeFaceDetector;

struct FaceObservation {
  float x = 0;       // left edge
  float y = 0;       // bottom edge, measured from the bottom of the image
  float width = 0;
  float height = 0;
  std::optional<float> roll, pitch, yaw;  // radians, when the detector estimates them
  bool operator==(const FaceObservation&) const = default;
};

enum class DetectionError { invalidImage, detectorFailed, modelUnavailable };

struct DetectionResult {
  std::vector<FaceObservation> faces;  // the performer first: largest first
  std::optional<DetectionError> error;
};

// One detector, reused for every image. Not thread-safe: callers serialise detections.
class FrontalFaceDetector {
 public:
  // The model among the application's resources.
  FrontalFaceDetector();
  explicit FrontalFaceDetector(const std::filesystem::path& model);
  ~FrontalFaceDetector();
  FrontalFaceDetector(const FrontalFaceDetector&) = delete;
  FrontalFaceDetector& operator=(const FrontalFaceDetector&) = delete;

  DetectionResult detect(const FramePlanes& image);

 private:
  std::unique_ptr<BlazeFaceDetector> model_;
};

}  // namespace kanvel::platform::vision
