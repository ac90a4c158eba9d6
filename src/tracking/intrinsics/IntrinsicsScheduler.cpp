#include "tracking/intrinsics/IntrinsicsScheduler.h"

#include "packages/focalis/FocalisEstimator.h"
#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"
#include "settings/L10n.h"

#include <algorithm>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "intrinsics";

}  // namespace

IntrinsicsScheduler::IntrinsicsScheduler(MoGeIntrinsicsStore store, EstimatorFactory makeEstimator,
                                         BannerPublisher publishBanner)
    : store_(std::move(store)), makeEstimator_(std::move(makeEstimator)), publishBanner_(std::move(publishBanner)) {}

IntrinsicsScheduler::EstimatorFactory IntrinsicsScheduler::applicationEstimator() {
  return []() -> focalis::Result<Estimate> {
    auto created = focalis::FocalisEstimator::createFromBundle(files::resourcesDirectory(), std::nullopt,
                                                               focalis::FocalisConfiguration::kDefault);
    if (!created) return focalis::Result<Estimate>::failure(created.error());
    std::shared_ptr<const focalis::FocalisEstimator> estimator = created.value();
    return focalis::Result<Estimate>::success(
        [estimator](const focalis::FocalisImage& frame) { return estimator->estimate(frame); });
  };
}

focalis::CameraIntrinsics IntrinsicsScheduler::defaultCamera(int64_t width, int64_t height) {
  const float sx = static_cast<float>(width) / 1440.0f;
  const float sy = static_cast<float>(height) / 1080.0f;
  return {sx * 970.1375f, sy * 970.1375f, sx * 715.9445f, sy * 538.6998f, width, height, kFallbackSource};
}

MoGeIntrinsicsStore::Key IntrinsicsScheduler::cameraKey(std::string_view captureDeviceID, int64_t width, int64_t height) {
  return {captureDeviceID.empty() ? std::string(kUnknownDevice) : std::string(captureDeviceID), width, height};
}

IntrinsicsScheduler::Answer IntrinsicsScheduler::ensureCameraIntrinsics(const focalis::FocalisImage& frame,
                                                                        std::string_view captureDeviceID, int64_t width,
                                                                        int64_t height) {
  const auto key = cameraKey(captureDeviceID, width, height);
  if (!forceReestimate_ && cachedIntrinsics_ && cachedIntrinsicsKey_ == key) return {*cachedIntrinsics_, Outcome::memory};

  if (!forceReestimate_) {
    if (auto stored = store_.load(key)) {
      // A stored fallback stands in for an estimate that could not be made; once an estimator
      // exists, this camera gets its estimate instead, unless that already failed in this run.
      const bool provisional = stored->source == kFallbackSource;
      if (!provisional || estimateFailedThisRun(key) || !ensureEstimator()) {
        mogeStatusMessage_ = L10n::format("Cached FoVy=%.1f° (%@)", {static_cast<double>(stored->fovYDegrees()), stored->source});
        publish("moge.cached", false, stored->fovYDegrees());
        return adopt(key, *stored, Outcome::cached);
      }
    }
  }

  if (!forceReestimate_ && estimateFailedThisRun(key)) {
    publish("moge.fallback", false);
    return adopt(key, defaultCamera(width, height), Outcome::fallback);
  }

  const bool requested = forceReestimate_;
  forceReestimate_ = false;
  publish("moge.estimating", true);
  const bool estimatorReady = ensureEstimator();
  if (estimatorReady) {
    if (auto estimate = runEstimate(frame)) {
      store_.save(key, *estimate);
      std::erase(failedEstimateKeys_, key);
      publish("moge.done", false, estimate->fovYDegrees());
      return adopt(key, *estimate, Outcome::estimated);
    }
  }

  const auto fallback = defaultCamera(width, height);
  // Only a camera that cannot be estimated at all keeps its fallback across launches; after a failed
  // estimate the next launch tries again.
  if (estimatorReady) {
    if (!estimateFailedThisRun(key)) failedEstimateKeys_.push_back(key);
  } else {
    store_.save(key, fallback);
  }
  // A user who asked for an estimate is told why there is none, not only what is used instead.
  publish(requested && !estimatorReady ? "moge.unavailable" : "moge.fallback", false);
  return adopt(key, fallback, Outcome::fallback);
}

void IntrinsicsScheduler::requestIntrinsicsReestimate(std::string_view captureDeviceID, int64_t width, int64_t height) {
  const auto key = cameraKey(captureDeviceID, width, height);
  const std::string camera = key.deviceID + " at " + std::to_string(width) + "×" + std::to_string(height);
  // The estimator is tried once a run: without its model a new attempt would only end the same way,
  // so the answer comes at once and the intrinsics in use stay.
  if (mogeInitAttempted_ && !mogeEstimator_) {
    log::info(kLogCategory, "re-estimate asked for " + camera + ", but there is no MoGe-2 model (" +
                                focalis::FocalisEstimator::kModelNames + "): the default camera stays");
    publish("moge.unavailable", false);
    return;
  }
  log::info(kLogCategory, "re-estimating the field of view of " + camera + " on the next frame");
  store_.remove(key);
  std::erase(failedEstimateKeys_, key);
  forceReestimate_ = true;
  cachedIntrinsics_.reset();
  cachedIntrinsicsKey_.reset();
  publish("moge.reestimate", true);
}

void IntrinsicsScheduler::invalidateIntrinsicsCache() {
  cachedIntrinsics_.reset();
  cachedIntrinsicsKey_.reset();
}

IntrinsicsScheduler::Answer IntrinsicsScheduler::adopt(const MoGeIntrinsicsStore::Key& key,
                                                       const focalis::CameraIntrinsics& intrinsics, Outcome outcome) {
  cachedIntrinsics_ = intrinsics;
  cachedIntrinsicsKey_ = key;
  return {intrinsics, outcome};
}

bool IntrinsicsScheduler::estimateFailedThisRun(const MoGeIntrinsicsStore::Key& key) const {
  return std::find(failedEstimateKeys_.begin(), failedEstimateKeys_.end(), key) != failedEstimateKeys_.end();
}

// The estimator is tried once in the life of the scheduler; a missing model stays missing.
bool IntrinsicsScheduler::ensureEstimator() {
  if (!mogeInitAttempted_) {
    mogeInitAttempted_ = true;
    auto created = makeEstimator_ ? makeEstimator_() : focalis::Result<Estimate>::failure(focalis::FocalisError::modelNotFound(
                                                           focalis::FocalisEstimator::kModelNames));
    if (created) {
      mogeEstimator_ = std::move(created).value();
      mogeStatusMessage_ = "MoGe ready";
    } else {
      mogeEstimator_ = nullptr;
      // The model is not shipped: an absent optional piece, not a fault of this run.
      mogeStatusMessage_ = "MoGe unavailable: " + created.error().description();
      log::info(kLogCategory, "no MoGe-2 model (" + created.error().description() +
                                  "): camera intrinsics are a default camera's, scaled to the frame");
    }
  }
  return static_cast<bool>(mogeEstimator_);
}

std::optional<focalis::CameraIntrinsics> IntrinsicsScheduler::runEstimate(const focalis::FocalisImage& frame) {
  auto result = mogeEstimator_(frame);
  if (!result) {
    fail("MoGe estimate failed: " + result.error().description());
    return std::nullopt;
  }
  const auto& k = result.value();
  const double fovY = k.fovYDegrees();
  mogeStatusMessage_ = L10n::format("MoGe FoVy=%.1f° fx=%.0f", {fovY, static_cast<double>(k.fx)});
  log::info(kLogCategory, L10n::format("kanvel intrinsics from MoGe: fx=%.1f fy=%.1f cx=%.1f cy=%.1f FoVy=%.1f",
                                       {static_cast<double>(k.fx), static_cast<double>(k.fy), static_cast<double>(k.cx),
                                        static_cast<double>(k.cy), fovY}));
  return k;
}

void IntrinsicsScheduler::fail(std::string message) {
  mogeStatusMessage_ = std::move(message);
  log::error(kLogCategory, mogeStatusMessage_);
}

void IntrinsicsScheduler::publish(const char* key, bool estimating, std::optional<float> fovY) {
  if (!publishBanner_) return;
  const std::string text = fovY ? L10n::t(key, static_cast<double>(*fovY)) : L10n::t(key);
  publishBanner_({key, text, estimating});
}

}  // namespace kanvel
