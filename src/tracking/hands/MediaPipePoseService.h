#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "packages/landmarka/MediaPipeLibrary.h"
#include "packages/landmarka/MediaPipePoseLandmarker.h"
#include "platform/result/Result.h"
#include "platform/video/PixelBuffer.h"
#include "tracking/hands/BGRAPixelBufferConverter.h"
#include "tracking/hands/DetachedCreation.h"
#include "tracking/hands/LandmarkServiceErrors.h"
#include "tracking/records/VectorTypes.h"

namespace kanvel {

// The pose counterpart of MediaPipeHandService: one pose per frame, 33 points.
class MediaPipePoseService {
 public:
  static constexpr const char* kModelFileName = "pose_landmarker_heavy.task";

  struct Pose {
    std::vector<Vec3f> normalized;
    std::vector<Vec3f> world;
    std::vector<float> visibility;
    bool operator==(const Pose&) const = default;
  };
  struct Result {
    std::vector<Pose> poses;
    int64_t imageWidth = 0;
    int64_t imageHeight = 0;
    double inferMs = 0;
    bool operator==(const Result&) const = default;
  };

  MediaPipePoseService(std::shared_ptr<const landmarka::MediaPipeLibrary> library,
                       std::shared_ptr<BGRAPixelBufferConverter> converter, std::filesystem::path resourcesDirectory);

  // Makes the landmarker on a thread of its own and waits for it; a stop request ends the wait (the
  // making goes on, and what it makes is dropped) and the start fails as not ready.
  kanvel::Result<void, PoseServiceFailure> ensureStarted(std::stop_token stop = {});
  kanvel::Result<Result, PoseServiceFailure> process(platform::PixelBuffer& pixelBuffer,
                                                     const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA);
  void stop();
  // The making of a landmarker nobody waits for any more, while it runs (see DetachedCreation).
  std::weak_ptr<const void> creationUnderWay() const { return abandoned_; }

  bool ready() const { return ready_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  // The model file this service opens, or where it belongs when it is missing.
  std::filesystem::path modelLocation() const;

 private:
  std::shared_ptr<const landmarka::MediaPipeLibrary> library_;
  std::unique_ptr<landmarka::MediaPipePoseLandmarker> landmarker_;
  using Creation = DetachedCreation<kanvel::Result<std::unique_ptr<landmarka::MediaPipePoseLandmarker>, landmarka::LandmarkaError>>;
  std::optional<Creation> creation_;
  std::weak_ptr<const void> abandoned_;
  bool ready_ = false;
  std::optional<std::string> lastError_;
  std::shared_ptr<BGRAPixelBufferConverter> converter_;
  std::filesystem::path resourcesDirectory_;
};

}  // namespace kanvel
