/*
 * Runs the library's pose landmarker on one frame at a time and copies its answer into plain
 * values. create makes the native landmarker and stores its handle in the instance; detect then
 * wraps the pixel buffer as a library image, runs detection, converts the raw result and releases
 * both native objects. One mutex guards the handle and the running timestamp.
 */
#include "packages/landmarka/MediaPipePoseLandmarker.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "packages/landmarka/MediaPipeCalls.h"

namespace kanvel::landmarka {

namespace {

using PoseResultOrError = Result<MediaPipePoseResult, LandmarkaError>;

// Returns null for a missing, out-of-range or empty list, which lets convert keep its zero padding
// for that pose.
const mpc::List* listAt(const mpc::List* lists, uint32_t count, uint32_t index) {
  if (lists == nullptr || index >= count) return nullptr;
  const auto& list = lists[index];
  return list.items != nullptr && list.count > 0 ? &list : nullptr;
}

}  // namespace

MediaPipePoseLandmarker::MediaPipePoseLandmarker(std::shared_ptr<const MediaPipeLibrary> library)
    : library_(std::move(library)) {}

Result<std::unique_ptr<MediaPipePoseLandmarker>, LandmarkaError> MediaPipePoseLandmarker::create(
    std::shared_ptr<const MediaPipeLibrary> library, const std::filesystem::path& modelPath, int numPoses) {
  using R = Result<std::unique_ptr<MediaPipePoseLandmarker>, LandmarkaError>;
  if (calls::nothingAt(modelPath)) return R::failure(LandmarkaError::missingModel(modelPath.string()));
  // From here an early return destroys the instance with landmarker_ still null, so the destructor
  // closes nothing.
  std::unique_ptr<MediaPipePoseLandmarker> instance(new MediaPipePoseLandmarker(std::move(library)));
  const auto& e = instance->library_->entryPoints();
  const std::string path = modelPath.string();
  const auto options = calls::makeOptions(path, numPoses);
  char* error = nullptr;
  void* handle = nullptr;
  const int32_t status = e.poseLandmarkerCreate(&options, &handle, &error);
  if (auto checked = calls::checkStatus(status, error, "PoseCreate", e.errorFree); !checked) return R::failure(checked.error());
  if (handle == nullptr) return R::failure(LandmarkaError::createFailed("null pose landmarker"));
  instance->landmarker_ = handle;
  return R::success(std::move(instance));
}

MediaPipePoseLandmarker::~MediaPipePoseLandmarker() {
  std::lock_guard guard(lock_);
  // library_ is released only after this body has run, so the close function is still loaded when
  // it is called.
  if (landmarker_ != nullptr) calls::closeLandmarker(*library_, library_->entryPoints().poseLandmarkerClose, landmarker_);
}

PoseResultOrError MediaPipePoseLandmarker::detect(platform::PixelBuffer& pixelBuffer) {
  std::lock_guard guard(lock_);
  if (landmarker_ == nullptr) return PoseResultOrError::failure(LandmarkaError::createFailed("not started"));
  if (!calls::isDetectable(pixelBuffer)) return PoseResultOrError::failure(LandmarkaError::invalidImage());
  const auto start = std::chrono::steady_clock::now();
  // Video mode needs strictly increasing timestamps, so they are counted rather than measured: 33,
  // 66, 99. A call that fails after this point has still used up its step.
  timestampMs_ += 33;
  const auto& e = library_->entryPoints();

  // Stays locked until detect returns, so the pixels remain mapped while the library image refers
  // to them.
  platform::PixelBufferLock bufferLock(pixelBuffer, platform::PixelBuffer::LockMode::readOnly);
  auto image = calls::wrapImage(*library_, pixelBuffer);
  if (!image) return PoseResultOrError::failure(image.error());

  mpc::PoseResult raw;
  char* error = nullptr;
  const int32_t status = e.poseLandmarkerDetectForVideo(landmarker_, *image, nullptr, timestampMs_, &raw, &error);
  if (auto checked = calls::checkStatus(status, error, "PoseDetectForVideo", e.errorFree); !checked) {
    e.poseLandmarkerCloseResult(&raw);
    e.imageFree(*image);
    return PoseResultOrError::failure(checked.error());
  }
  // The raw lists belong to the library, so they must be copied before poseLandmarkerCloseResult
  // frees them.
  auto result = convert(raw);
  result.imageWidth = pixelBuffer.width();
  result.imageHeight = pixelBuffer.height();
  // Covers locking the pixels, wrapping, detection and conversion, but not the wait for the mutex
  // or the release calls below.
  result.inferMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  e.poseLandmarkerCloseResult(&raw);
  e.imageFree(*image);
  return PoseResultOrError::success(std::move(result));
}

MediaPipePoseResult MediaPipePoseLandmarker::convert(const mpc::PoseResult& raw) {
  MediaPipePoseResult result;
  // The normalised lists decide how many poses there are; a world list beyond that count is
  // ignored.
  for (uint32_t i = 0; i < raw.landmarksCount && raw.landmarks != nullptr; ++i) {
    MediaPipePose pose;
    pose.normalized.assign(landmarkCount, {});
    pose.visibility.assign(landmarkCount, 0.0f);
    pose.world.assign(landmarkCount, {});
    if (const auto* list = listAt(raw.landmarks, raw.landmarksCount, i)) {
      const auto* items = static_cast<const mpc::Landmark*>(list->items);
      // Clamped to the padded size: a list of 40 fills 33 points and drops the rest, while one of
      // 20 leaves points 20 to 32 at zero with visibility 0.
      const size_t n = std::min<size_t>(list->count, landmarkCount);
      for (size_t k = 0; k < n; ++k) {
        pose.normalized[k] = {items[k].x, items[k].y, items[k].z};
        pose.visibility[k] = mpc::seenShare(items[k]);
      }
    }
    if (const auto* list = listAt(raw.worldLandmarks, raw.worldLandmarksCount, i)) {
      const auto* items = static_cast<const mpc::Landmark*>(list->items);
      const size_t n = std::min<size_t>(list->count, landmarkCount);
      for (size_t k = 0; k < n; ++k) pose.world[k] = {items[k].x, items[k].y, items[k].z};
    }
    result.poses.push_back(std::move(pose));
  }
  return result;
}

}  // namespace kanvel::landmarka
