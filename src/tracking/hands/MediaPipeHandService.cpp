#include "tracking/hands/MediaPipeHandService.h"

#include <chrono>
#include <cstdio>

#include "platform/log/Log.h"

namespace kanvel {

namespace {

using Started = kanvel::Result<void, HandServiceFailure>;

Vec3f vec(const landmarka::LandmarkPoint& p) { return {p.x, p.y, p.z}; }

std::vector<Vec3f> vecs(const std::vector<landmarka::LandmarkPoint>& points) {
  std::vector<Vec3f> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(vec(p));
  return out;
}

}  // namespace

std::optional<std::filesystem::path> findLandmarkModel(const std::filesystem::path& resourcesDirectory,
                                                       const char* fileName) {
  if (resourcesDirectory.empty()) return std::nullopt;
  std::error_code ec;
  for (const auto& candidate : {resourcesDirectory / fileName, resourcesDirectory / "MediaPipe" / fileName}) {
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

MediaPipeHandService::MediaPipeHandService(std::shared_ptr<const landmarka::MediaPipeLibrary> library,
                                           std::shared_ptr<BGRAPixelBufferConverter> converter,
                                           std::filesystem::path resourcesDirectory, int numHands)
    : library_(std::move(library)),
      converter_(std::move(converter)),
      resourcesDirectory_(std::move(resourcesDirectory)),
      numHands_(numHands) {}

std::optional<std::filesystem::path> MediaPipeHandService::modelPath() const {
  return findLandmarkModel(resourcesDirectory_, kModelFileName);
}

Started MediaPipeHandService::ensureStarted() {
  if (landmarker_) {
    ready_ = true;
    return Started::success();
  }
  const auto path = modelPath();
  if (!path) return Started::failure(HandServiceError{HandServiceError::Code::missingResource, kModelFileName});
  const auto start = std::chrono::steady_clock::now();
  auto created = landmarka::MediaPipeHandLandmarker::create(library_, *path, numHands_);
  if (!created.ok()) {
    lastError_ = created.error().description();
    ready_ = false;
    return Started::failure(created.error());
  }
  landmarker_ = std::move(created).value();
  ready_ = true;
  lastError_.reset();
  char line[256];
  std::snprintf(line, sizeof line, "MediaPipeHandService native GPU ready load=%.0fms model=%s numHands=%d",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                path->filename().c_str(), numHands_);
  log::info("hands", line);
  return Started::success();
}

kanvel::Result<MediaPipeHandService::Result, HandServiceFailure> MediaPipeHandService::process(
    platform::PixelBuffer& pixelBuffer, const std::optional<landmarka::MediaPipeROI>& roi,
    const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA) {
  using R = kanvel::Result<Result, HandServiceFailure>;
  if (auto started = ensureStarted(); !started) return R::failure(started.error());
  if (!landmarker_) return R::failure(HandServiceError{HandServiceError::Code::notReady, {}});
  std::shared_ptr<platform::PixelBuffer> bgra = preconvertedBGRA;
  if (!bgra) {
    auto converted = converter_->makeBGRA(pixelBuffer);
    if (!converted) return R::failure(converted.error());
    bgra = converted.value();
  }
  auto detected = landmarker_->detect(*bgra, roi);
  if (!detected) return R::failure(detected.error());
  Result result;
  for (const auto& hand : detected->hands) {
    result.hands.push_back({hand.score, hand.isRightHand, vecs(hand.normalized), vecs(hand.world)});
  }
  result.imageWidth = detected->imageWidth;
  result.imageHeight = detected->imageHeight;
  result.inferMs = detected->inferMs;
  return R::success(std::move(result));
}

void MediaPipeHandService::stop() {
  landmarker_.reset();
  ready_ = false;
}

}  // namespace kanvel
