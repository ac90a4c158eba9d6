#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "packages/landmarka/LandmarkaError.h"
#include "packages/landmarka/MediaPipeLibrary.h"
#include "packages/landmarka/MediaPipePoseResult.h"
#include "packages/patchwell/PatchwellIdentifiers.h"
#include "platform/result/Result.h"
#include "platform/video/PixelBuffer.h"

namespace kanvel::landmarka {

// Finds body poses and their 33 landmarks in BGRA frames, in the library's video mode. Every pose
// it returns has exactly 33 points, padded when the library gave fewer.
class MediaPipePoseLandmarker {
 public:
  static constexpr std::string_view mediapipeTag = patchwell::mediapipeTag;
  static constexpr std::string_view patchId = patchwell::patchId;
  static constexpr size_t landmarkCount = 33;

  static Result<std::unique_ptr<MediaPipePoseLandmarker>, LandmarkaError> create(
      std::shared_ptr<const MediaPipeLibrary> library, const std::filesystem::path& modelPath, int numPoses);
  ~MediaPipePoseLandmarker();
  MediaPipePoseLandmarker(const MediaPipePoseLandmarker&) = delete;
  MediaPipePoseLandmarker& operator=(const MediaPipePoseLandmarker&) = delete;

  Result<MediaPipePoseResult, LandmarkaError> detect(platform::PixelBuffer& pixelBuffer);

 private:
  explicit MediaPipePoseLandmarker(std::shared_ptr<const MediaPipeLibrary> library);
  static MediaPipePoseResult convert(const mpc::PoseResult& result);

  std::shared_ptr<const MediaPipeLibrary> library_;
  void* landmarker_ = nullptr;
  int64_t timestampMs_ = 0;  // advanced 33 ms a call, as for hands
  std::mutex lock_;
};

}  // namespace kanvel::landmarka
