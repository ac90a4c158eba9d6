#include "tracking/facetracker/FaceTrackingEngine.h"

namespace kanvel {

FaceCVAEngine::FaceCVAEngine(FaceCVATracker::Configuration configuration, const time::Clock& clock)
    : tracker_(std::move(configuration), clock) {}

int64_t FaceCVAEngine::processPixelBuffer(platform::PixelBuffer& frame, uint64_t width, uint64_t height,
                                          const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                                          uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                                          std::optional<FaceCVAFrameOutput>* frameOutput) {
  platform::PixelBufferLock lock(frame, platform::PixelBuffer::LockMode::readOnly);
  FaceCVAFramePlanes plane;
  plane.pixelFormat = frame.pixelFormat();
  plane.width = static_cast<uint32_t>(frame.widthOfPlane(0));
  plane.height = static_cast<uint32_t>(frame.heightOfPlane(0));
  plane.luma = frame.baseAddressOfPlane(0);
  plane.bytesPerRow = frame.bytesPerRowOfPlane(0);
  if (frame.planeCount() > 1) {
    plane.chroma = frame.baseAddressOfPlane(1);
    plane.chromaBytesPerRow = frame.bytesPerRowOfPlane(1);
  }
  return tracker_.processPixelBuffer(plane.luma ? &plane : nullptr, width, height, faces, timestampSeconds, luxLevel,
                                     cameraIntrinsics, frameOutput);
}

}  // namespace kanvel
