#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "packages/landmarka/LandmarkaError.h"
#include "packages/landmarka/MediaPipeHandResult.h"
#include "packages/landmarka/MediaPipeLibrary.h"
#include "packages/landmarka/MediaPipeROI.h"
#include "packages/patchwell/PatchwellIdentifiers.h"
#include "platform/result/Result.h"
#include "platform/video/PixelBuffer.h"

namespace kanvel::landmarka {

// Finds hands and their 21 landmarks in BGRA frames, in the library's video mode. Detections may
// come from any thread; the instance serialises them. Results hold no library memory.
class MediaPipeHandLandmarker {
 public:
  static constexpr std::string_view mediapipeTag = patchwell::mediapipeTag;
  static constexpr std::string_view patchId = patchwell::patchId;
  static constexpr size_t kLandmarkCount = 21;

  static Result<std::unique_ptr<MediaPipeHandLandmarker>, LandmarkaError> create(
      std::shared_ptr<const MediaPipeLibrary> library, const std::filesystem::path& modelPath, int numHands);
  ~MediaPipeHandLandmarker();
  MediaPipeHandLandmarker(const MediaPipeHandLandmarker&) = delete;
  MediaPipeHandLandmarker& operator=(const MediaPipeHandLandmarker&) = delete;

  Result<MediaPipeHandResult, LandmarkaError> detect(platform::PixelBuffer& pixelBuffer,
                                                     const std::optional<MediaPipeROI>& roi);

 private:
  explicit MediaPipeHandLandmarker(std::shared_ptr<const MediaPipeLibrary> library);
  MediaPipeHandResult convert(const mpc::HandResult& result) const;

  std::shared_ptr<const MediaPipeLibrary> library_;
  void* landmarker_ = nullptr;
  // The video mode refuses a timestamp that does not increase, so each call advances a clock of
  // its own by one frame at 30 fps instead of reading real time.
  int64_t timestampMs_ = 0;
  std::mutex lock_;
};

}  // namespace kanvel::landmarka
