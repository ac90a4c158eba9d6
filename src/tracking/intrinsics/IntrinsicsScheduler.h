#pragma once

#include "packages/focalis/CameraIntrinsics.h"
#include "packages/focalis/FocalisError.h"
#include "packages/focalis/FocalisImage.h"
#include "tracking/intrinsics/MoGeIntrinsicsStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace kanvel {

// A banner about the camera intrinsics: the localization key, its looked-up text and whether it
// announces an estimate that is still running.
struct IntrinsicsBanner {
  std::string key;
  std::string text;
  bool estimating = false;

  bool operator==(const IntrinsicsBanner&) const = default;
};

// Keeps the intrinsics of the current camera and resolution for the face tracker: from memory while
// nothing changed, else from the persistent store, else from one MoGe-2 estimate, else the default
// camera scaled to the frame. Lives on the tracker queue: every call comes from there. Banners go to
// the publisher, which hands them to the main thread (IntrinsicsBannerState).
class IntrinsicsScheduler {
 public:
  using Estimate = std::function<focalis::Result<focalis::CameraIntrinsics>(const focalis::FocalisImage&)>;
  using EstimatorFactory = std::function<focalis::Result<Estimate>()>;
  using BannerPublisher = std::function<void(const IntrinsicsBanner&)>;

  static constexpr const char* kFallbackSource = "fallback";
  static constexpr const char* kUnknownDevice = "unknown";

  enum class Outcome { memory, cached, estimated, fallback };
  struct Answer {
    focalis::CameraIntrinsics intrinsics;
    Outcome outcome = Outcome::memory;
  };

  IntrinsicsScheduler(MoGeIntrinsicsStore store, EstimatorFactory makeEstimator, BannerPublisher publishBanner);

  // The application's estimator: the model among its resources, the default configuration.
  static EstimatorFactory applicationEstimator();

  // For every frame once the face engine is ready; the answer's fx, fy, cx, cy go to the engine call.
  Answer ensureCameraIntrinsics(const focalis::FocalisImage& frame, std::string_view captureDeviceID, int64_t width,
                                int64_t height);

  // The user asked for a new estimate of the camera the capture identity names; a failure remembered
  // for it is forgotten, so the estimator is tried again.
  void requestIntrinsicsReestimate(std::string_view captureDeviceID, int64_t width, int64_t height);

  // The device or the resolution changed: look the intrinsics up again on the next frame.
  void invalidateIntrinsicsCache();

  // A 1440 × 1080 reference camera scaled to the frame.
  static focalis::CameraIntrinsics defaultCamera(int64_t width, int64_t height);
  static MoGeIntrinsicsStore::Key cameraKey(std::string_view captureDeviceID, int64_t width, int64_t height);

  const std::optional<focalis::CameraIntrinsics>& cachedIntrinsics() const { return cachedIntrinsics_; }
  const std::optional<MoGeIntrinsicsStore::Key>& cachedIntrinsicsKey() const { return cachedIntrinsicsKey_; }
  const std::string& mogeStatusMessage() const { return mogeStatusMessage_; }
  bool forceReestimate() const { return forceReestimate_; }
  bool mogeInitAttempted() const { return mogeInitAttempted_; }
  bool hasEstimator() const { return static_cast<bool>(mogeEstimator_); }

 private:
  Answer adopt(const MoGeIntrinsicsStore::Key& key, const focalis::CameraIntrinsics& intrinsics, Outcome outcome);
  bool ensureEstimator();
  bool estimateFailedThisRun(const MoGeIntrinsicsStore::Key& key) const;
  std::optional<focalis::CameraIntrinsics> runEstimate(const focalis::FocalisImage& frame);
  void publish(const char* key, bool estimating, std::optional<float> fovY = std::nullopt);
  void fail(std::string message);

  MoGeIntrinsicsStore store_;
  EstimatorFactory makeEstimator_;
  BannerPublisher publishBanner_;

  Estimate mogeEstimator_;
  std::optional<focalis::CameraIntrinsics> cachedIntrinsics_;
  std::optional<MoGeIntrinsicsStore::Key> cachedIntrinsicsKey_;
  // Cameras and resolutions whose estimate failed in this run. A failed estimate is not stored (the
  // next launch tries again), so without this every re-lookup would rerun the model on the tracker
  // queue and drop frames for the same failure.
  std::vector<MoGeIntrinsicsStore::Key> failedEstimateKeys_;
  bool mogeInitAttempted_ = false;
  bool forceReestimate_ = false;
  std::string mogeStatusMessage_ = "FoV pending";
};

}  // namespace kanvel
