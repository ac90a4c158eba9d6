#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "packages/focalis/CameraIntrinsics.h"
#include "tracking/records/TrackingSnapshotSource.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/time/Clock.h"
#include "platform/video/MediaTime.h"
#include "platform/video/PixelBuffer.h"
#include "settings/Observable.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/facetracker/FaceCVARecords.h"
#include "tracking/facetracker/FaceLossHold.h"
#include "tracking/facetracker/FaceSeedSelector.h"
#include "tracking/facetracker/FaceTrackerDiagnostics.h"
#include "tracking/facetracker/FaceTrackingEngine.h"
#include "tracking/facetracker/HandTracking.h"
#include "tracking/facetracker/TrackedFrameRate.h"
#include "tracking/facetracker/VisionFaceDetector.h"
#include "tracking/intrinsics/CameraIntrinsicsExportDocument.h"
#include "tracking/intrinsics/IntrinsicsBannerState.h"
#include "tracking/intrinsics/IntrinsicsScheduler.h"
#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

class AppPreferences;

// The tracking hub: runs every camera frame through the face-kit engine on the tracker queue
// "marrowby.tracker" and publishes one TrackingSnapshot per processed frame on the main thread, with
// the face-loss grace, hold and release, the seed choice between the engine's own face, a pose box
// and a Vision rectangle, the camera intrinsics and the diagnostics logs. Every public operation is
// for the main thread except enqueueLatestFrame (the camera queue). Work posted to a queue holds the
// model weakly; `stateLock_` is never held across a call into another component.
class FaceTrackerModel final : public TrackingSnapshotSource, public std::enable_shared_from_this<FaceTrackerModel> {
 public:
  static constexpr const char* kQueueLabel = "marrowby.tracker";
  static constexpr int64_t kVisionEveryNWhileTracking = FaceSeedSelector::kVisionEveryNWhileTracking;
  static constexpr int64_t kFaceMissFramesBeforeHold = FaceLossHold::kFaceMissFramesBeforeHold;
  static constexpr int64_t kFaceHitFramesBeforeExitHold = FaceLossHold::kFaceHitFramesBeforeExitHold;
  static constexpr uint32_t kLuxLevel = 150;
  // A pose seed is used only while the pose tracker delivered a pose this recently: its last seed
  // stays behind when it stops (switched off, no library, nobody in view), and that box would keep
  // the face detector from finding a face that appears elsewhere.
  static constexpr double kPoseSeedFreshSeconds = 0.5;

  struct Dependencies {
    std::shared_ptr<CameraCapture> camera;                // required
    std::shared_ptr<FaceTrackingEngine> engine;           // default: FaceCVAEngine over the application's bridge
    std::shared_ptr<FaceRectangleDetector> faceDetector;  // default: VisionFaceDetector
    // Default: the MediaPipe hand tracker, or UnavailableHandTracker when the library is not installed.
    std::shared_ptr<HandTracking> handTracker;
    platform::DefaultsDomain* intrinsicsDefaults = nullptr;  // default: the standard domain
    IntrinsicsScheduler::EstimatorFactory makeEstimator;     // default: the application's MoGe-2 estimator
    FaceTrackerDiagnostics::Paths diagnosticsPaths;
    uint64_t diagnosticsMaximumFileBytes = FaceTrackerDiagnostics::kDefaultMaximumFileBytes;
  };

  // The monotonic time of `clock` is the media clock: rates, latency, the hold; its timers (the main
  // loop's) clear the intrinsics banner. The default parts run on it too. It must outlive the model.
  static std::shared_ptr<FaceTrackerModel> create(Dependencies dependencies, time::Clock& clock);
  ~FaceTrackerModel() override;
  FaceTrackerModel(const FaceTrackerModel&) = delete;
  FaceTrackerModel& operator=(const FaceTrackerModel&) = delete;

  // TrackingSnapshotSource.
  void start(AppPreferences& preferences) override;
  void stop() override;
  void applyTrackingPreferences(AppPreferences& preferences) override;
  // Main thread, at quit: stops the camera and waits until its queue has run the stop, then finishes
  // the hand tracker and waits for the frame in hand here. The tracker queues work with process-wide
  // objects (the standard defaults domain, the ONNX Runtime's type registry) that the process's exit
  // destroys; a frame still in hand then, or a tracker whose last owner is its own queue's task,
  // would run on into them. Final: no start after it.
  void finish();
  // After finish: see HandTracking::leavesWorkRunning.
  bool leavesWorkRunning() const;
  const TrackingSnapshot& snapshot() const override { return snapshot_; }

  // Observable state (main thread; each notifies only on a change).
  Observable<bool> bridgeReady{false};
  // The face engine's full set of blendshape names, in its order, from the moment it is ready; empty
  // before that and while it cannot run. Set before `bridgeReady`.
  Observable<std::vector<std::string>> engineBlendshapeNames{std::vector<std::string>{}};
  Observable<bool> isEstimatingIntrinsics{false};
  Observable<std::string> mogeBannerMessage{""};
  // How the last intrinsics lookup or estimate ended (kept after the banner clears).
  Observable<std::string> intrinsicsOutcome{""};
  Observable<HandTrackingSnapshot> handSnapshot{HandTrackingSnapshot{}};
  Observable<double> vrmRenderFps{0.0};
  // The face engine (or the runtime it needs) that the trust rule refused; none while it runs or
  // failed for another reason. The windows say it where it is seen without hovering.
  Observable<std::optional<files::RefusedFile>> engineRefusal{std::nullopt};
  // The model file that kept the face engine from starting; none while it runs or failed otherwise.
  Observable<std::optional<FaceModelFailure>> engineModelFailure{std::nullopt};
  // The face engine could not start (refused or failed): only neutral values go out.
  Observable<bool> engineFailed{false};

  CameraCapture& camera() { return *camera_; }
  bool handTrackingAvailable() const { return handTracker_->isAvailable(); }
  // For the settings views and the status bar: why hands are not tracked and where the library is
  // looked for, or "" when they can be.
  std::string handTrackingStatusText() const;
  std::optional<HandTrackingUnavailability> handTrackingUnavailability() const override;
  std::optional<files::RefusedFile> faceEngineRefusal() const override { return engineRefusal.get(); }
  std::optional<FaceModelFailure> faceModelFailure() const override { return engineModelFailure.get(); }
  double faceLossHoldSeconds() const { return hold_.holdSeconds(); }

  void updateVrmRenderFps(double fps);

  // Camera intrinsics.
  void requestIntrinsicsReestimate();
  void invalidateIntrinsicsCache();
  bool hasCameraIntrinsics() const;
  std::optional<CameraIntrinsicsExportDocument> makeCameraIntrinsicsExportDocument() const;

  // The camera queue's entry: keeps only the newest waiting frame.
  void enqueueLatestFrame(std::shared_ptr<platform::PixelBuffer> pixelBuffer, platform::MediaTime timestamp);

  // The status shown while the face-loss hold is active.
  static std::string holdingStatus(const std::string& status);
  // Bottom-left-origin rectangles of seed boxes, whatever convention the box used.
  static DetectedFaceRect overlayRect(const FaceCVADetectedFaceBox& box);
  static std::vector<DetectedFaceRect> overlayRects(const std::vector<FaceCVADetectedFaceBox>& boxes);

  // For tests and benchmarks: the tracker queue, to wait until it has drained.
  platform::SerialQueue& processQueue() { return processQueue_; }

 private:
  FaceTrackerModel(Dependencies dependencies, time::Clock& clock);
  void connectBanner();

  // What one processed frame hands to the main thread.
  struct FramePublish {
    std::vector<DetectedFaceRect> detected;
    Size2d imageSize;
    std::optional<FaceCVATrackedFaceResult> face;
    int64_t trackedCount = 0;
    double fps = 0, latencyMs = 0;
    FaceSource source = FaceSource::none;
    FrameStatus status = FrameStatus::noTrackedFace;
    std::string error;
    double visionMs = 0, faceKitInvokeMs = 0, faceKitCallbackMs = 0, faceKitMs = 0;
    std::shared_ptr<const std::vector<std::string>> blendshapeNames;
    std::shared_ptr<const std::vector<Vec4u>> meshQuads;
    std::optional<focalis::CameraIntrinsics> intrinsics;
  };

  // Tracker queue.
  void drainPendingFrames();
  void process(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer, platform::MediaTime timestamp);
  bool repeatsTrackedFrame(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer, platform::MediaTime timestamp) const;
  void republishTrackedFrame();
  void countTrackedFrame(platform::MediaTime timestamp);
  void prepareBridge();
  FaceSeedSelector::Sources seedSources();
  std::vector<FaceCVADetectedFaceBox> resolveInputFaces(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer,
                                                        const FaceSeedSelector::Sources& sources);
  std::optional<FaceCVADetectedFaceBox> searchNow(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer);
  bool scheduleVision(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer, const FaceSeedSelector::Sources& sources);
  void finishFrame(FramePublish& frame, const std::optional<FaceCVAFrameOutput>& output);
  FaceCVACameraIntrinsics ensureCameraIntrinsics(platform::PixelBuffer& pixelBuffer, int width, int height);
  void publish(FramePublish frame);
  void storeVisionResult(const std::vector<DetectedFaceRect>& rects, double elapsedMs);

  // Main thread.
  void mergePublish(const FramePublish& frame);
  TrackingSnapshot withFrameFields(const FramePublish& frame) const;
  void storeSnapshot(const TrackingSnapshot& next);

  std::shared_ptr<CameraCapture> camera_;
  std::shared_ptr<FaceTrackingEngine> engine_;
  std::shared_ptr<FaceRectangleDetector> faceDetector_;
  std::shared_ptr<HandTracking> handTracker_;
  time::Clock& clock_;
  double mediaNow() const { return time::seconds(clock_.monotonicNow()); }
  FaceTrackerDiagnostics diagnostics_;
  sigc::connection diagnosticsSwitch_;
  IntrinsicsBannerState bannerState_;
  std::unique_ptr<IntrinsicsScheduler> intrinsics_;  // tracker queue

  // Main thread.
  TrackingSnapshot snapshot_;
  FaceLossHold hold_;

  // Guarded by stateLock_.
  std::mutex stateLock_;
  bool usePoseFaceSeed_ = false;
  bool isProcessing_ = false;
  bool finished_ = false;
  std::shared_ptr<platform::PixelBuffer> pendingPixelBuffer_;
  platform::MediaTime pendingTimestamp_ = platform::MediaTime::invalid();
  std::optional<FaceCVADetectedFaceBox> latestVisionBox_;
  double lastVisionMs_ = 0;
  bool visionInFlight_ = false;

  // Tracker queue.
  std::shared_ptr<const std::vector<std::string>> blendshapeNames_;
  std::shared_ptr<const std::vector<Vec4u>> templateMeshQuads_;
  FaceSeedSelector seeds_;
  bool bridgeFailed_ = false;
  TrackedFrameRate frameRate_;
  bool frameRateCaptureTimed_ = false;
  FaceSource lastFaceSource_ = FaceSource::none;
  // The frame the engine saw last and what it gave: a repeat (the same buffer again, or the
  // presentation time of the frame before) is answered with that result instead of being tracked.
  std::shared_ptr<platform::PixelBuffer> trackedBuffer_;
  platform::MediaTime lastTimestamp_ = platform::MediaTime::invalid();
  std::optional<FramePublish> trackedPublish_;

  platform::SerialQueue processQueue_{kQueueLabel};  // last: destroyed first, finishing its queued work
};

}  // namespace kanvel
