#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

// Face rectangles in a grey image, in the shape the face tracker's seed boxes take: normalised to the
// image (0..1) with the origin at the bottom-left corner. The face-detection model does the work; it
// gives no head angles, so every angle is absent.
namespace kanvel::platform::vision {

class FaceDetectionModel;

struct FaceObservation {
  float x = 0;       // left edge
  float y = 0;       // bottom edge, measured from the bottom of the image
  float width = 0;
  float height = 0;
  std::optional<float> roll, pitch, yaw;  // radians, when the detector estimates them
  bool operator==(const FaceObservation&) const = default;
};

// A borrowed 8-bit grey (luma) image, rows from the top.
struct GrayImage {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t bytesPerRow = 0;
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

  DetectionResult detect(const GrayImage& image);

 private:
  std::unique_ptr<FaceDetectionModel> model_;
};

}  // namespace kanvel::platform::vision
