#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "packages/landmarka/MediaPipeLibrary.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/time/Clock.h"
#include "platform/video/PixelBuffer.h"
#include "tracking/facetracker/HandTracking.h"
#include "tracking/hands/BGRAPixelBufferConverter.h"
#include "tracking/hands/HandSelection.h"
#include "tracking/hands/HandTimingLog.h"
#include "tracking/hands/MediaPipeHandService.h"
#include "tracking/hands/MediaPipePoseService.h"

namespace kanvel {

// Finds the upper body and hands in camera frames on its own queue "marrowby.hand" and publishes one
// HandTrackingSnapshot per processed frame: the pose on the whole frame; for each side a one-hand
// landmarker on a region around the hand it held in the last frame (from that hand's own landmarks,
// as a video-mode landmarker follows a hand) or else around the pose's wrist; a two-hand pass on the
// whole frame for a side still missing; then the hand selection. It keeps one waiting frame, so it always moves on to
// the newest. Every operation but `enqueue` and the seed read posts its work and returns; the work
// holds the tracker weakly.
class HandTracker final : public HandTracking, public std::enable_shared_from_this<HandTracker> {
 public:
  static constexpr const char* kQueueLabel = "marrowby.hand";
  static constexpr double poseFaceHoldSeconds = 0.45;
  // A start that failed (a model missing, the landmarker refusing) is tried again at most this
  // often, not on every frame: each attempt reloads a model and would flood the log.
  static constexpr double kReadyRetrySeconds = 5.0;
  // While the pose calls a wrist unsure, the whole frame is searched for that side's hand this often
  // (in processed frames): a hand coming into view is found within a fifth of a second at 30 frames/s,
  // at a sixth of the cost of searching every frame.
  static constexpr int kUnsureWristSearchInterval = 6;

  // Receives the failure lines meant for the system log.
  using Reporter = std::function<void(std::string_view)>;

  struct Dependencies {
    std::shared_ptr<const landmarka::MediaPipeLibrary> library;  // required
    std::filesystem::path resourcesDirectory;                    // default: the application's resources
    std::filesystem::path timingLogPath = HandTimingLog::kDefaultPath;
    Reporter report;                                             // default: the system log
  };

  // `clock`, which must outlive the tracker, times the passes, the holds and the retries and stamps
  // the snapshots.
  static std::shared_ptr<HandTracker> create(Dependencies dependencies, time::Clock& clock);
  ~HandTracker() override;
  HandTracker(const HandTracker&) = delete;
  HandTracker& operator=(const HandTracker&) = delete;

  // HandTracking. Available until a start fails for want of a usable model (missing, refused by the
  // library, or a runtime the library cannot load); the next successful start makes it available again.
  bool isAvailable() const override { return !unavailability(); }
  std::optional<HandTrackingUnavailability> unavailability() const override;
  void setPublisher(Publisher publisher) override;
  void setEnabled(bool enabled) override;
  void setPoseEnabled(bool enabled) override;
  void enqueue(const std::shared_ptr<platform::PixelBuffer>& frame) override;
  void updateFaceRect(const std::optional<DetectedFaceRect>& rect) override;
  std::optional<PoseFaceSeed> publishedPoseFaceSeed() const override;
  bool deliveredPoseWithin(double seconds) const override;
  // The landmarkers run on ONNX Runtime, whose process-wide state (its type registry) the process's
  // exit destroys: a frame still running then fails inside the runtime. So the waiting frame is
  // dropped, the one in hand finishes and the landmarkers close here, before the runtime can go.
  void finish() override;
  // After finish: a landmarker is still being made on a thread nothing joins (its bundle has not
  // been read yet), inside the landmarker library and ONNX Runtime, whose process-wide state the
  // process's exit handlers would destroy under it.
  bool leavesWorkRunning() const override;

  // The face box a tracked pose gives: the head's points widened, raised and kept inside the frame.
  static std::optional<NormalizedRect> faceRectFromPose(const PoseTrackingSnapshot& pose);

  // For tests: the queue, to wait until it has drained.
  platform::SerialQueue& processQueue() { return queue_; }

 private:
  HandTracker(Dependencies dependencies, time::Clock& clock);

  struct FramePasses;
  struct SideRegions {
    bool left = false, right = false;  // a region was searched for that side this frame
  };

  // Queue.
  void drain(std::shared_ptr<platform::PixelBuffer> frame);
  void process(platform::PixelBuffer& frame);
  bool ensureReady();
  struct StartFailure {
    std::string text;
    std::filesystem::path model;  // the model file the failing service opens
  };
  std::optional<StartFailure> startServices();
  void noteStartFailure(const std::optional<StartFailure>& failure);
  std::optional<std::string> runPasses(platform::PixelBuffer& frame, FramePasses& passes);
  std::optional<std::string> runSidePasses(platform::PixelBuffer& frame, const std::shared_ptr<platform::PixelBuffer>& bgra,
                                           FramePasses& passes, SideRegions& regions, HandSelection::Assignment& followed,
                                           std::vector<HandCandidate>& candidates);
  std::optional<std::string> runWholeFramePass(platform::PixelBuffer& frame,
                                               const std::shared_ptr<platform::PixelBuffer>& bgra, FramePasses& passes,
                                               const SideRegions& regions);
  void fillFreeSides(HandSelection::Assignment& hands, const std::vector<HandCandidate>& candidates, bool poseTracked,
                     bool allowLeft, bool allowRight) const;
  void finishFrame(const FramePasses& passes, double t0);
  void failFrame(const std::string& error);
  void refreshFaceRect(const PoseTrackingSnapshot& pose);
  void setSeed(const std::optional<NormalizedRect>& rect);
  void notePoseDelivered(bool delivered);
  void applyEnabled(bool enabled);
  void tearDown();
  bool isFinished();
  HandTrackingSnapshot withFps(HandTrackingSnapshot snapshot);
  void publish(const HandTrackingSnapshot& snapshot);
  void reportOnce(std::optional<std::string>& lastReported, const std::string& line);
  double now() const { return time::seconds(clock_.monotonicNow()); }
  double wallNow() const { return clock_.wallNow().time_since_epoch().count(); }

  time::Clock& clock_;
  Reporter report_;

  mutable std::mutex stateLock_;
  std::shared_ptr<platform::PixelBuffer> pendingBuffer_;
  bool isProcessing_ = false;
  bool finished_ = false;
  std::vector<std::weak_ptr<const void>> abandonedCreations_;  // landmarkers still being made for nobody
  std::stop_source quit_;  // requested by finish, from the main thread, before it waits

  std::shared_ptr<BGRAPixelBufferConverter> sharedConverter_;
  MediaPipePoseService poseService_;
  MediaPipeHandService leftHandService_;
  MediaPipeHandService rightHandService_;
  MediaPipeHandService fullHandService_;
  bool mediaPipeReady_ = false;
  std::optional<double> nextReadyAttemptAt_;
  bool enabled_ = false;
  bool poseEnabled_ = true;
  std::optional<NormalizedRect> faceRectTopLeft_;
  std::optional<NormalizedRect> faceKitFaceRectFallback_;
  std::optional<NormalizedRect> stickyPoseFaceRect_;
  double stickyPoseFaceUntil_ = 0;
  mutable std::mutex poseSeedLock_;
  std::optional<NormalizedRect> publishedPoseFaceSeed_;
  std::optional<double> lastPoseAt_;  // under poseSeedLock_: when a frame last gave a tracked pose
  HandSelection selection_;
  PoseTrackingSnapshot lastPose_;  // the last processed frame's pose, to tell a cut
  int framesSinceUnsureSearch_ = 0;
  Publisher onSnapshot_;
  HandTimingLog timingLog_;
  int64_t timingSampleCount_ = 0;
  std::optional<double> lastProcessAt_;
  int64_t inferLogCounter_ = 0;
  std::optional<double> lastFpsSampleAt_;
  double smoothedFps_ = 0;
  std::optional<std::string> lastInitFailure_;
  mutable std::mutex availabilityLock_;
  std::optional<HandTrackingUnavailability> startFailure_;  // under availabilityLock_, read by the main thread
  std::optional<std::string> lastProcessFailure_;

  platform::SerialQueue queue_{kQueueLabel};  // last: destroyed first, finishing its queued work
};

}  // namespace kanvel
