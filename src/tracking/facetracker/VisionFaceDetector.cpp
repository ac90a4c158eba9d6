#include "tracking/facetracker/VisionFaceDetector.h"

#include <future>

#include "platform/vision/FrontalFaceDetector.h"

namespace kanvel {

VisionFaceDetector::VisionFaceDetector(const time::Clock& clock)
    : clock_(clock),
      request_(std::make_shared<platform::vision::FrontalFaceDetector>()) {}

VisionFaceDetector::~VisionFaceDetector() = default;

std::vector<DetectedFaceRect> VisionFaceDetector::detectLocked(platform::vision::FrontalFaceDetector& detector,
                                                               platform::PixelBuffer& frame) {
  const uint32_t format = frame.pixelFormat();
  if (format != platform::kPixelFormat420f && format != platform::kPixelFormat420v) return {};
  platform::PixelBufferLock lock(frame, platform::PixelBuffer::LockMode::readOnly);
  platform::vision::FramePlanes image;
  image.luma = frame.baseAddressOfPlane(0);
  image.width = frame.widthOfPlane(0);
  image.height = frame.heightOfPlane(0);
  image.lumaBytesPerRow = frame.bytesPerRowOfPlane(0);
  if (frame.planeCount() > 1) {
    image.chroma = frame.baseAddressOfPlane(1);
    image.chromaBytesPerRow = frame.bytesPerRowOfPlane(1);
  }
  image.videoRange = format == platform::kPixelFormat420v;
  const auto result = detector.detect(image);
  std::vector<DetectedFaceRect> rects;
  if (result.error) return rects;
  rects.reserve(result.faces.size());
  for (const auto& face : result.faces) {
    DetectedFaceRect rect;
    rect.x = face.x;
    rect.y = face.y;
    rect.width = face.width;
    rect.height = face.height;
    rect.roll = face.roll.value_or(0.0f);
    rect.pitch = face.pitch.value_or(0.0f);
    rect.yaw = face.yaw.value_or(0.0f);
    rect.detectorFaceID = -1;
    rects.push_back(rect);
  }
  return rects;
}

std::vector<DetectedFaceRect> VisionFaceDetector::detect(const std::shared_ptr<platform::PixelBuffer>& frame) {
  if (!frame) return {};
  std::vector<DetectedFaceRect> rects;
  queue_.sync([&] { rects = detectLocked(*request_, *frame); });
  return rects;
}

void VisionFaceDetector::detectAsync(std::shared_ptr<platform::PixelBuffer> frame, Completion completion) {
  queue_.post([request = request_, clock = &clock_, frame = std::move(frame), completion = std::move(completion)] {
    const double start = time::seconds(clock->monotonicNow());
    auto rects = frame ? detectLocked(*request, *frame) : std::vector<DetectedFaceRect>{};
    const double elapsedMs = (time::seconds(clock->monotonicNow()) - start) * 1000.0;
    if (completion) completion(std::move(rects), elapsedMs);
  });
}

}  // namespace kanvel
