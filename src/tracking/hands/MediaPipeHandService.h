#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "packages/landmarka/MediaPipeHandLandmarker.h"
#include "packages/landmarka/MediaPipeLibrary.h"
#include "packages/landmarka/MediaPipeROI.h"
#include "platform/result/Result.h"
#include "platform/video/PixelBuffer.h"
#include "tracking/hands/BGRAPixelBufferConverter.h"
#include "tracking/hands/DetachedCreation.h"
#include "tracking/hands/LandmarkServiceErrors.h"
#include "tracking/records/VectorTypes.h"

namespace kanvel {

// Finds the hand model among the resources, creates the landmarker the first time it is needed and
// runs one detection per call on a BGRA buffer. A failed start is tried again on the next call.
class MediaPipeHandService {
 public:
  static constexpr const char* kModelFileName = "hand_landmarker.task";

  struct Hand {
    float score = 0;
    bool isRightHand = false;
    std::vector<Vec3f> normalized;
    std::vector<Vec3f> world;
    bool operator==(const Hand&) const = default;
  };
  struct Result {
    std::vector<Hand> hands;
    int64_t imageWidth = 0;
    int64_t imageHeight = 0;
    double inferMs = 0;
    bool operator==(const Result&) const = default;
  };

  // `resourcesDirectory` empty: unknown, so only a model beside nothing is found (none).
  MediaPipeHandService(std::shared_ptr<const landmarka::MediaPipeLibrary> library,
                       std::shared_ptr<BGRAPixelBufferConverter> converter, std::filesystem::path resourcesDirectory,
                       int numHands);

  // Makes the landmarker on a thread of its own and waits for it; a stop request ends the wait (the
  // making goes on, and what it makes is dropped) and the start fails as not ready.
  kanvel::Result<void, HandServiceFailure> ensureStarted(std::stop_token stop = {});
  kanvel::Result<Result, HandServiceFailure> process(platform::PixelBuffer& pixelBuffer,
                                                     const std::optional<landmarka::MediaPipeROI>& roi,
                                                     const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA);
  // Drops the landmarker (closing it); the next start makes a new one.
  void stop();
  // The making of a landmarker nobody waits for any more, while it runs (see DetachedCreation).
  std::weak_ptr<const void> creationUnderWay() const { return abandoned_; }

  bool ready() const { return ready_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  int numHands() const { return numHands_; }
  // The model file this service opens, or where it belongs when it is missing.
  std::filesystem::path modelLocation() const;

 private:
  std::optional<std::filesystem::path> modelPath() const;

  std::shared_ptr<const landmarka::MediaPipeLibrary> library_;
  std::unique_ptr<landmarka::MediaPipeHandLandmarker> landmarker_;
  using Creation = DetachedCreation<kanvel::Result<std::unique_ptr<landmarka::MediaPipeHandLandmarker>, landmarka::LandmarkaError>>;
  std::optional<Creation> creation_;
  std::weak_ptr<const void> abandoned_;
  bool ready_ = false;
  std::optional<std::string> lastError_;
  std::shared_ptr<BGRAPixelBufferConverter> converter_;
  std::filesystem::path resourcesDirectory_;
  int numHands_;
};

// Where a landmark model is looked for: the resources folder itself, then its MediaPipe folder. The
// first place where there is anything is the model's, whatever it is: a folder or a pipe there is
// refused by the library with what it is, not taken for a missing model.
std::optional<std::filesystem::path> findLandmarkModel(const std::filesystem::path& resourcesDirectory,
                                                       const char* fileName);
// The model found, or when there is none the place in the MediaPipe folder where it belongs.
std::filesystem::path landmarkModelLocation(const std::filesystem::path& resourcesDirectory, const char* fileName);

}  // namespace kanvel
