#pragma once

// Scripted stand-ins for the face tracker model's collaborators, and a fixture that feeds synthetic
// frames one at a time and waits (without sleeping) until each has been published.

#include <glib.h>
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/dispatch/MainThread.h"
#include "platform/time/FakeClock.h"
#include "settings/AppPreferences.h"
#include "tracking/camera/FakeCaptureBackend.h"
#include "tracking/facetracker/FaceTrackerModel.h"

namespace kanvel::testing {

// One scripted engine answer.
struct EngineStep {
  int64_t code = 0;
  std::optional<FaceCVAFrameOutput> output;
};

class ScriptedEngine final : public FaceTrackingEngine {
 public:
  struct Call {
    std::vector<FaceCVADetectedFaceBox> seeds;
    FaceCVACameraIntrinsics intrinsics;
    const platform::PixelBuffer* frame = nullptr;
  };

  // Configuration (set before start).
  bool bootstrapSucceeds = true;
  std::string bootstrapError = "engine library not found";
  std::optional<files::RefusedFile> refused;
  std::optional<FaceModelFailure> modelFailed;
  FaceCVASemanticsResult semantics;
  // Runs on the tracker queue inside every process call, as the engine's own work would (a test
  // moves its clock here to give the call a duration).
  std::function<void()> duringProcess;

  // The answer for the next frames; when the script runs out, the last answer repeats.
  void push(EngineStep step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }

  // Makes the next process call wait until release() (and report when it has started).
  void holdNextCall() {
    std::lock_guard lock(mutex_);
    holding_ = true;
    entered_ = false;
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  bool bootstrap(FaceCVAError* error) override {
    ready_ = bootstrapSucceeds;
    if (!ready_) {
      lastError_ = bootstrapError;
      if (error) error->description = bootstrapError;
    }
    return ready_;
  }
  std::optional<FaceCVASemanticsResult> loadSemantics(FaceCVAError*) override { return semantics; }
  int64_t processPixelBuffer(platform::PixelBuffer& frame, uint64_t, uint64_t,
                             const std::vector<FaceCVADetectedFaceBox>& faces, double, uint32_t,
                             const FaceCVACameraIntrinsics* intrinsics,
                             std::optional<FaceCVAFrameOutput>* frameOutput) override {
    if (duringProcess) duringProcess();
    std::unique_lock lock(mutex_);
    calls_.push_back({faces, intrinsics ? *intrinsics : FaceCVACameraIntrinsics{}, &frame});
    if (holding_) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_; });
    }
    if (!steps_.empty()) {
      current_ = steps_.front();
      steps_.pop_front();
    }
    const EngineStep& step = current_;
    *frameOutput = step.code == 0 ? step.output : std::nullopt;
    return step.code;
  }
  bool ready() const override { return ready_; }
  std::optional<std::string> lastError() const override { return lastError_; }
  std::optional<files::RefusedFile> refusedLibrary() const override { return ready_ ? std::nullopt : refused; }
  std::optional<FaceModelFailure> modelFailure() const override { return ready_ ? std::nullopt : modelFailed; }
  double lastProcessInvokeMs() const override { return 1.5; }
  double lastCallbackWaitMs() const override { return 0.25; }
  double lastFaceKitTotalMs() const override { return 2.0; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<EngineStep> steps_;
  EngineStep current_;
  std::vector<Call> calls_;
  bool holding_ = false;
  bool entered_ = false;
  bool ready_ = false;
  std::optional<std::string> lastError_;
};

// Finds the scripted rectangles; background detections complete at once on the caller's thread.
class ScriptedDetector final : public FaceRectangleDetector {
 public:
  std::vector<DetectedFaceRect> detect(const std::shared_ptr<platform::PixelBuffer>&) override {
    std::lock_guard lock(mutex_);
    ++syncCount;
    return rects;
  }
  void detectAsync(std::shared_ptr<platform::PixelBuffer>, Completion completion) override {
    std::vector<DetectedFaceRect> found;
    {
      std::lock_guard lock(mutex_);
      ++asyncCount;
      found = rects;
    }
    completion(found, 4.0);
  }
  void setRects(std::vector<DetectedFaceRect> value) {
    std::lock_guard lock(mutex_);
    rects = std::move(value);
  }
  int syncCount = 0;   // read after the tracker queue has drained
  int asyncCount = 0;

 private:
  std::mutex mutex_;
  std::vector<DetectedFaceRect> rects;
};

// Publishes the pose seed a test sets and records what the model asked of it. Whether poses keep
// arriving is the test's to say, apart from the seed: a tracker leaves its last seed behind.
class FakeHandTracker final : public HandTracking {
 public:
  bool isAvailable() const override { return false; }
  bool deliveredPoseWithin(double) const override { return deliversPoses; }
  void setPublisher(Publisher) override {}
  void setEnabled(bool value) override { enabled = value; }
  void setPoseEnabled(bool value) override { poseEnabled = value; }
  void enqueue(const std::shared_ptr<platform::PixelBuffer>&) override {}
  void updateFaceRect(const std::optional<DetectedFaceRect>& rect) override {
    std::lock_guard lock(mutex_);
    lastFaceRect = rect;
  }
  std::optional<PoseFaceSeed> publishedPoseFaceSeed() const override {
    std::lock_guard lock(mutex_);
    return poseSeed;
  }
  void setPoseSeed(std::optional<PoseFaceSeed> seed) {
    std::lock_guard lock(mutex_);
    poseSeed = seed;
  }
  void finish() override {
    ++finishes;
    if (onFinish) onFinish();
  }

  std::atomic<bool> enabled{false}, poseEnabled{false}, deliversPoses{false};
  std::atomic<int> finishes{0};
  std::function<void()> onFinish;  // runs inside finish(), to see what had happened by then
  std::optional<DetectedFaceRect> lastFaceRect;

 private:
  mutable std::mutex mutex_;
  std::optional<PoseFaceSeed> poseSeed;
};

inline FaceCVATrackedFaceResult trackedFace(float jawOpen, float yaw = 0.2f) {
  FaceCVATrackedFaceResult face;
  face.valid = true;
  face.faceID = "face-1";
  face.confidence = 0.9f;
  face.blendshapes = {0.1f, jawOpen, 0.3f};
  face.angleYaw = yaw;
  face.anglePitch = 0.05f;
  face.angleRoll = -0.02f;
  const float c = std::cos(yaw), s = std::sin(yaw);
  face.poseRotation = {c, 0, s, 0, 1, 0, -s, 0, c};
  face.rectX = 0.3f;
  face.rectY = 0.2f;
  face.rectWidth = 0.4f;
  face.rectHeight = 0.5f;
  return face;
}

inline EngineStep faceStep(const FaceCVATrackedFaceResult& face) {
  FaceCVAFrameOutput output;
  output.trackedFaceCount = 1;
  output.detectedFaceCount = 1;
  output.faces = {face};
  return {0, output};
}

inline EngineStep missStep() { return {0, FaceCVAFrameOutput{}}; }

class ModelFixture {
 public:
  ModelFixture()
      : configDir_(logScratch_ / "config"),
        defaults_("face-tracker-tests", configDir_),
        preferences_(defaults_, std::make_shared<kanvel::testing::FakeAvatarSelection>()) {
    // Face Link: no hand tracking, so no pose seed unless a test asks for one.
    preferences_.useModeRaw.set("faceLink");
    engine->semantics.valid = true;
    engine->semantics.blendshapeNames = {"eyeBlink_L", "jawOpen", "mouthSmile_L"};
    engine->semantics.meshQuadIndices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Fresh folders each time: folders named by pid could hold a finished run's files.
    logDir = logScratch_ / "logs";
    std::filesystem::create_directories(logDir);
  }

  ~ModelFixture() {
    if (model) drain();
  }

  void build() {
    FaceTrackerModel::Dependencies dependencies;
    dependencies.camera = CameraCapture::create(backend);
    dependencies.engine = engine;
    dependencies.faceDetector = detector;
    dependencies.handTracker = handTracking ? handTracking : hands;
    dependencies.intrinsicsDefaults = &defaults_;
    dependencies.makeEstimator = [] {
      return focalis::Result<IntrinsicsScheduler::Estimate>::failure(
          focalis::FocalisError::modelNotFound("moge-2-vits-normal.onnx / model.onnx"));
    };
    dependencies.diagnosticsPaths = {logDir / "timing.jsonl", logDir / "input.jsonl", logDir / "head.jsonl"};
    model = FaceTrackerModel::create(std::move(dependencies), *clock);
    model->signalSnapshotChanged.connect([this](const TrackingSnapshot& s) { published.push_back(s); });
  }

  void start() {
    model->start(preferences_);
    drain();
  }

  // Waits until the tracker queue is idle and the main thread has run everything posted before.
  void drain() {
    model->processQueue().sync([] {});
    bool done = false;
    platform::MainThread::post([&] { done = true; });
    platform::MainThread::runUntil([&] { return done; });
  }

  std::shared_ptr<platform::PixelBuffer> makeFrame(int width = 64, int height = 48) {
    auto frame = platform::PixelBuffer::create(platform::kPixelFormat420f, width, height);
    return frame;
  }

  // One frame through the whole model; the clock advances by one frame interval first.
  const TrackingSnapshot& feed(double interval = 1.0 / 32.0) {
    clock->advance(time::Seconds(interval));
    ++frameCount_;
    model->enqueueLatestFrame(makeFrame(), platform::MediaTime::make(frameCount_, 32));
    drain();
    return model->snapshot();
  }

  AppPreferences& preferences() { return preferences_; }

  std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  std::shared_ptr<ScriptedDetector> detector = std::make_shared<ScriptedDetector>();
  std::shared_ptr<FakeHandTracker> hands = std::make_shared<FakeHandTracker>();
  std::shared_ptr<HandTracking> handTracking;  // in place of `hands` when set
  std::shared_ptr<time::FakeClock> clock = std::make_shared<time::FakeClock>(time::monotonicTime(100.0));
  std::filesystem::path logDir;
  std::shared_ptr<FaceTrackerModel> model;
  std::vector<TrackingSnapshot> published;

 private:
  kanvel::testing::TempDir logScratch_;  // first: the folders below are made in it
  std::filesystem::path configDir_;
  platform::DefaultsDomain defaults_;
  AppPreferences preferences_;
  int64_t frameCount_ = 0;
};

}  // namespace kanvel::testing
