#include "tracking/hands/MediaPipePoseService.h"

#include <chrono>
#include <cstdio>

#include "platform/log/Log.h"
#include "tracking/hands/MediaPipeHandService.h"

namespace kanvel {

namespace {

using Started = kanvel::Result<void, PoseServiceFailure>;

std::vector<Vec3f> vecs(const std::vector<landmarka::LandmarkPoint>& points) {
  std::vector<Vec3f> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x, p.y, p.z});
  return out;
}

}  // namespace

MediaPipePoseService::MediaPipePoseService(std::shared_ptr<const landmarka::MediaPipeLibrary> library,
                                           std::shared_ptr<BGRAPixelBufferConverter> converter,
                                           std::filesystem::path resourcesDirectory)
    : library_(std::move(library)), converter_(std::move(converter)), resourcesDirectory_(std::move(resourcesDirectory)) {}

Started MediaPipePoseService::ensureStarted() {
  if (landmarker_) {
    ready_ = true;
    return Started::success();
  }
  const auto path = findLandmarkModel(resourcesDirectory_, kModelFileName);
  if (!path) return Started::failure(PoseServiceError{PoseServiceError::Code::missingResource, kModelFileName});
  const auto start = std::chrono::steady_clock::now();
  auto created = landmarka::MediaPipePoseLandmarker::create(library_, *path, 1);
  if (!created.ok()) {
    lastError_ = created.error().description();
    ready_ = false;
    return Started::failure(created.error());
  }
  landmarker_ = std::move(created).value();
  ready_ = true;
  lastError_.reset();
  char line[256];
  std::snprintf(line, sizeof line, "MediaPipePoseService native GPU ready load=%.0fms model=%s",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                path->filename().c_str());
  log::info("hands", line);
  return Started::success();
}

kanvel::Result<MediaPipePoseService::Result, PoseServiceFailure> MediaPipePoseService::process(
    platform::PixelBuffer& pixelBuffer, const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA) {
  using R = kanvel::Result<Result, PoseServiceFailure>;
  if (auto started = ensureStarted(); !started) return R::failure(started.error());
  if (!landmarker_) return R::failure(PoseServiceError{PoseServiceError::Code::notReady, {}});
  std::shared_ptr<platform::PixelBuffer> bgra = preconvertedBGRA;
  if (!bgra) {
    auto converted = converter_->makeBGRA(pixelBuffer);
    if (!converted) return R::failure(converted.error());
    bgra = converted.value();
  }
  auto detected = landmarker_->detect(*bgra);
  if (!detected) return R::failure(detected.error());
  Result result;
  for (const auto& pose : detected->poses) result.poses.push_back({vecs(pose.normalized), vecs(pose.world), pose.visibility});
  result.imageWidth = detected->imageWidth;
  result.imageHeight = detected->imageHeight;
  result.inferMs = detected->inferMs;
  return R::success(std::move(result));
}

void MediaPipePoseService::stop() {
  landmarker_.reset();
  ready_ = false;
}

}  // namespace kanvel
