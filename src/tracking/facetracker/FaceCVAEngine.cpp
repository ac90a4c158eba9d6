#include "tracking/facetracker/FaceTrackingEngine.h"

namespace kanvel {

FaceCVAEngine::FaceCVAEngine(FaceCVATracker::Configuration configuration, const time::Clock& clock)
    : tracker_(std::move(configuration), clock) {}

int64_t FaceCVAEngine::processPixelBuffer(platform::PixelBuffer& frame, uint64_t width, uint64_t height,
                                          const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds,
                                          uint32_t luxLevel, const FaceCVACameraIntrinsics* cameraIntrinsics,
                                          std::optional<FaceCVAFrameOutput>* frameOutput) {
  platform::PixelBufferLock lock(frame, platform::PixelBuffer::LockMode::readOnly);
  FaceCVALumaPlane plane;
  plane.pixelFormat = frame.pixelFormat();
  plane.width = static_cast<uint32_t>(frame.widthOfPlane(0));
  plane.height = static_cast<uint32_t>(frame.heightOfPlane(0));
  plane.luma = frame.baseAddressOfPlane(0);
  plane.bytesPerRow = frame.bytesPerRowOfPlane(0);
  return tracker_.processPixelBuffer(plane.luma ? &plane : nullptr, width, height, faces, timestampSeconds, luxLevel,
                                     cameraIntrinsics, frameOutput);
}

}  // namespace kanvel
