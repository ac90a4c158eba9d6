#include "tracking/hands/MediaPipePoseService.h"

#include <chrono>
#include <cstdio>

#include "platform/log/Log.h"
#include "tracking/hands/LandmarkServiceSteps.h"
#include "tracking/hands/MediaPipeHandService.h"

namespace kanvel {

namespace {

using Started = kanvel::Result<void, PoseServiceFailure>;
namespace steps = landmark_service_steps;

}  // namespace

MediaPipePoseService::MediaPipePoseService(std::shared_ptr<const landmarka::MediaPipeLibrary> library,
                                           std::shared_ptr<BGRAPixelBufferConverter> converter,
                                           std::filesystem::path resourcesDirectory)
    : library_(std::move(library)), converter_(std::move(converter)), resourcesDirectory_(std::move(resourcesDirectory)) {}

std::filesystem::path MediaPipePoseService::modelLocation() const {
  return landmarkModelLocation(resourcesDirectory_, kModelFileName);
}

Started MediaPipePoseService::ensureStarted(std::stop_token stop) {
  if (landmarker_) {
    ready_ = true;
    return Started::success();
  }
  const auto path = findLandmarkModel(resourcesDirectory_, kModelFileName);
  if (!path) return Started::failure(PoseServiceError{PoseServiceError::Code::missingResource, kModelFileName});
  const auto start = std::chrono::steady_clock::now();
  if (!creation_) {
    creation_.emplace([library = library_, model = *path] { return landmarka::MediaPipePoseLandmarker::create(library, model, 1); });
  }
  auto created = creation_->wait(stop);
  if (!created) return Started::failure(PoseServiceError{PoseServiceError::Code::notReady, {}});
  creation_.reset();
  Started kept = steps::keepCreated<PoseServiceFailure>(std::move(*created), landmarker_, ready_, lastError_);
  if (!kept) return kept;
  char line[256];
  std::snprintf(line, sizeof line, "MediaPipePoseService native GPU ready load=%.0fms model=%s",
                steps::millisecondsSince(start), path->filename().c_str());
  log::info("hands", line);
  return Started::success();
}

kanvel::Result<MediaPipePoseService::Result, PoseServiceFailure> MediaPipePoseService::process(
    platform::PixelBuffer& pixelBuffer, const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA) {
  using R = kanvel::Result<Result, PoseServiceFailure>;
  if (auto started = ensureStarted(); !started) return R::failure(started.error());
  if (!landmarker_) return R::failure(PoseServiceError{PoseServiceError::Code::notReady, {}});
  auto bgra = steps::bgraFrame(*converter_, pixelBuffer, preconvertedBGRA);
  if (!bgra) return R::failure(bgra.error());
  auto detected = landmarker_->detect(*bgra.value());
  if (!detected) return R::failure(detected.error());
  Result result;
  for (const auto& pose : detected->poses) result.poses.push_back({steps::vectors(pose.normalized), steps::vectors(pose.world), pose.visibility});
  result.imageWidth = detected->imageWidth;
  result.imageHeight = detected->imageHeight;
  result.inferMs = detected->inferMs;
  return R::success(std::move(result));
}

void MediaPipePoseService::stop() {
  if (creation_) abandoned_ = creation_->watch();
  creation_.reset();
  landmarker_.reset();
  ready_ = false;
}

}  // namespace kanvel
