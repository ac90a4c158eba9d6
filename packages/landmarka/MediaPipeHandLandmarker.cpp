/*
 * Runs hand detection on one video frame at a time and copies the library's answer into plain
 * values. Creation checks the model path, then obtains a landmarker handle that the destructor
 * closes. A detection takes the lock, validates the buffer, advances the clock, wraps the pixels
 * as an image, calls the library and converts the raw result before releasing it. The shared
 * library pointer keeps the entry points loaded for as long as the instance exists.
 */
#include "packages/landmarka/MediaPipeHandLandmarker.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "packages/landmarka/MediaPipeCalls.h"

namespace kanvel::landmarka {

namespace {

using HandResultOrError = Result<MediaPipeHandResult, LandmarkaError>;

// Copies at most `limit` landmarks of one hand. A missing list, an index past the end or an empty
// entry gives an empty vector, so callers need no checks of their own.
std::vector<LandmarkPoint> points(const mpc::List* lists, uint32_t listCount, uint32_t index, size_t limit) {
  std::vector<LandmarkPoint> out;
  if (lists == nullptr || index >= listCount) return out;
  const auto& list = lists[index];
  if (list.items == nullptr || list.count == 0) return out;
  const auto* items = static_cast<const mpc::Landmark*>(list.items);
  const size_t n = std::min<size_t>(list.count, limit);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back({items[i].x, items[i].y, items[i].z});
  return out;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

MediaPipeHandLandmarker::MediaPipeHandLandmarker(std::shared_ptr<const MediaPipeLibrary> library)
    : library_(std::move(library)) {}

Result<std::unique_ptr<MediaPipeHandLandmarker>, LandmarkaError> MediaPipeHandLandmarker::create(
    std::shared_ptr<const MediaPipeLibrary> library, const std::filesystem::path& modelPath, int numHands) {
  using R = Result<std::unique_ptr<MediaPipeHandLandmarker>, LandmarkaError>;
  // Checked first so that an absent file gets its own error instead of a general library failure.
  if (calls::nothingAt(modelPath)) return R::failure(LandmarkaError::missingModel(modelPath.string()));
  // The instance exists before the handle does. If creation fails below, its destructor sees a
  // null handle and closes nothing.
  std::unique_ptr<MediaPipeHandLandmarker> instance(new MediaPipeHandLandmarker(std::move(library)));
  const auto& e = instance->library_->entryPoints();
  // The options hold a pointer into this string, so it has to live until the create call has
  // returned.
  const std::string path = modelPath.string();
  const auto options = calls::makeOptions(path, numHands);
  char* error = nullptr;
  void* handle = nullptr;
  const int32_t status = e.handLandmarkerCreate(&options, &handle, &error);
  if (auto checked = calls::checkStatus(status, error, "Create", e.errorFree); !checked) return R::failure(checked.error());
  if (handle == nullptr) return R::failure(LandmarkaError::createFailed("null landmarker"));
  instance->landmarker_ = handle;
  return R::success(std::move(instance));
}

MediaPipeHandLandmarker::~MediaPipeHandLandmarker() {
  std::lock_guard guard(lock_);
  if (landmarker_ != nullptr) calls::closeLandmarker(*library_, library_->entryPoints().handLandmarkerClose, landmarker_);
}

HandResultOrError MediaPipeHandLandmarker::detect(platform::PixelBuffer& pixelBuffer,
                                                  const std::optional<MediaPipeROI>& roi) {
  std::lock_guard guard(lock_);
  if (landmarker_ == nullptr) return HandResultOrError::failure(LandmarkaError::createFailed("not started"));
  if (!calls::isDetectable(pixelBuffer)) return HandResultOrError::failure(LandmarkaError::invalidImage());
  const auto start = std::chrono::steady_clock::now();
  // The clock advances once a frame passes the checks, even if a later step fails: the first such
  // frame gets 33, the next 66. Frames rejected above use no timestamp.
  timestampMs_ += 33;
  const auto& e = library_->entryPoints();

  // Declared before the image so that the buffer stays locked until the function returns, after
  // each path below has freed the image that reads from it.
  platform::PixelBufferLock bufferLock(pixelBuffer, platform::PixelBuffer::LockMode::readOnly);
  auto image = calls::wrapImage(*library_, pixelBuffer);
  if (!image) return HandResultOrError::failure(image.error());

  mpc::RegionOfInterest region;
  if (roi) {
    region.hasRegion = 1;
    region.left = roi->left;
    region.top = roi->top;
    region.bottom = roi->bottom;
    region.right = roi->right;
  }
  mpc::HandResult raw;
  char* error = nullptr;
  // A null region asks for the whole frame, so `region` is passed only when the caller gave one.
  const int32_t status = e.handLandmarkerDetectForVideo(landmarker_, *image, roi ? &region : nullptr, timestampMs_, &raw, &error);
  if (auto checked = calls::checkStatus(status, error, "DetectForVideo", e.errorFree); !checked) {
    // The result is closed after a failure too, since the library may have filled part of it.
    e.handLandmarkerCloseResult(&raw);
    e.imageFree(*image);
    return HandResultOrError::failure(checked.error());
  }
  // Conversion must come before the close below, which releases the memory that `raw` points to.
  auto result = convert(raw);
  result.imageWidth = pixelBuffer.width();
  result.imageHeight = pixelBuffer.height();
  // Covers locking, wrapping, inference and conversion, but not the wait for another thread's
  // detection.
  result.inferMs = millisecondsSince(start);
  e.handLandmarkerCloseResult(&raw);
  e.imageFree(*image);
  return HandResultOrError::success(std::move(result));
}

MediaPipeHandResult MediaPipeHandLandmarker::convert(const mpc::HandResult& raw) const {
  MediaPipeHandResult result;
  // The landmark lists decide how many hands there are. World points and handedness are matched by
  // the same index, and where they are missing the hand is still added.
  for (uint32_t i = 0; i < raw.landmarksCount && raw.landmarks != nullptr; ++i) {
    MediaPipeHand hand;
    hand.normalized = points(raw.landmarks, raw.landmarksCount, i, kLandmarkCount);
    hand.world = points(raw.worldLandmarks, raw.worldLandmarksCount, i, kLandmarkCount);
    if (raw.handedness != nullptr && i < raw.handednessCount && raw.handedness[i].items != nullptr &&
        raw.handedness[i].count > 0) {
      // Only the first category is read. The name must be exactly "Right"; another or missing name
      // makes `isRightHand` false.
      const auto& category = static_cast<const mpc::Category*>(raw.handedness[i].items)[0];
      hand.score = category.score;
      hand.isRightHand = category.categoryName != nullptr && std::strcmp(category.categoryName, "Right") == 0;
    }
    result.hands.push_back(std::move(hand));
  }
  return result;
}

}  // namespace kanvel::landmarka
