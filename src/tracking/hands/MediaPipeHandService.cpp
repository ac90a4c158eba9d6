#include "tracking/hands/MediaPipeHandService.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/log/Log.h"
#include "tracking/hands/LandmarkServiceSteps.h"

namespace kanvel {

namespace {

using Started = kanvel::Result<void, HandServiceFailure>;
namespace steps = landmark_service_steps;

// Anything at `path` but nothing at all (a link to nothing counts as nothing): a folder, a pipe or a
// loop of links in the model's place is the model's file gone wrong, and the library says what it is.
bool somethingAt(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace

std::optional<std::filesystem::path> findLandmarkModel(const std::filesystem::path& resourcesDirectory,
                                                       const char* fileName) {
  if (resourcesDirectory.empty()) return std::nullopt;
  for (const auto& candidate : {resourcesDirectory / fileName, resourcesDirectory / "MediaPipe" / fileName}) {
    if (somethingAt(candidate)) return candidate;
  }
  return std::nullopt;
}

std::filesystem::path landmarkModelLocation(const std::filesystem::path& resourcesDirectory, const char* fileName) {
  return findLandmarkModel(resourcesDirectory, fileName).value_or(resourcesDirectory / "MediaPipe" / fileName);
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

std::filesystem::path MediaPipeHandService::modelLocation() const {
  return landmarkModelLocation(resourcesDirectory_, kModelFileName);
}

Started MediaPipeHandService::ensureStarted(std::stop_token stop) {
  if (landmarker_) {
    ready_ = true;
    return Started::success();
  }
  const auto path = modelPath();
  if (!path) return Started::failure(HandServiceError{HandServiceError::Code::missingResource, kModelFileName});
  const auto start = std::chrono::steady_clock::now();
  if (!creation_) {
    creation_.emplace([library = library_, model = *path, hands = numHands_] {
      return landmarka::MediaPipeHandLandmarker::create(library, model, hands);
    });
  }
  auto created = creation_->wait(stop);
  if (!created) return Started::failure(HandServiceError{HandServiceError::Code::notReady, {}});
  creation_.reset();
  Started kept = steps::keepCreated<HandServiceFailure>(std::move(*created), landmarker_, ready_, lastError_);
  if (!kept) return kept;
  char line[256];
  std::snprintf(line, sizeof line, "MediaPipeHandService native GPU ready load=%.0fms model=%s numHands=%d",
                steps::millisecondsSince(start), path->filename().c_str(), numHands_);
  log::info("hands", line);
  return Started::success();
}

kanvel::Result<MediaPipeHandService::Result, HandServiceFailure> MediaPipeHandService::process(
    platform::PixelBuffer& pixelBuffer, const std::optional<landmarka::MediaPipeROI>& roi,
    const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA) {
  using R = kanvel::Result<Result, HandServiceFailure>;
  if (auto started = ensureStarted(); !started) return R::failure(started.error());
  if (!landmarker_) return R::failure(HandServiceError{HandServiceError::Code::notReady, {}});
  auto bgra = steps::bgraFrame(*converter_, pixelBuffer, preconvertedBGRA);
  if (!bgra) return R::failure(bgra.error());
  auto detected = landmarker_->detect(*bgra.value(), roi);
  if (!detected) return R::failure(detected.error());
  Result result;
  for (const auto& hand : detected->hands) {
    result.hands.push_back({hand.score, hand.isRightHand, steps::vectors(hand.normalized), steps::vectors(hand.world)});
  }
  result.imageWidth = detected->imageWidth;
  result.imageHeight = detected->imageHeight;
  result.inferMs = detected->inferMs;
  return R::success(std::move(result));
}

void MediaPipeHandService::stop() {
  if (creation_) abandoned_ = creation_->watch();
  creation_.reset();
  landmarker_.reset();
  ready_ = false;
}

}  // namespace kanvel
