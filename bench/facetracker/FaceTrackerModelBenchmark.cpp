// The face path of one frame without the engine: mailbox, seed choice, Vision cadence, intrinsics
// lookup, diagnostics records, the hand-off to the main thread, the hold merge and the change
// notification. The engine answers at once with a face of the real engine's size (51 blendshapes,
// 66 landmarks, 1220 mesh vertices, 1152 quads).

#include <benchmark/benchmark.h>
#include "support/FakeAvatarSelection.h"

#include <cmath>
#include <filesystem>

#include "platform/dispatch/MainThread.h"
#include "platform/time/GLibClock.h"
#include "settings/AppPreferences.h"
#include "tracking/camera/FakeCaptureBackend.h"
#include "tracking/facetracker/FaceTrackerModel.h"
#include "tracking/records/BlendshapeNames.h"

namespace kanvel {
namespace {

// Answers each frame from a result prepared in the constructor. Nothing guards its members, so
// calls to processPixelBuffer have to come one at a time.
class InstantEngine final : public FaceTrackingEngine {
 public:
  InstantEngine() {
    FaceCVATrackedFaceResult face;
    face.valid = true;
    face.blendshapes.assign(51, 0.25f);
    // Two floats per landmark, 66 x 2 = 132, and below three per mesh vertex, 1220 x 3 = 3660.
    face.landmarkXY.assign(132, 0.5f);
    face.meshXYZ.assign(3660, 0.1f);
    const float yaw = 0.2f;
    // A turn of 0.2 radians, about 11 degrees, around the vertical axis, written row by row.
    face.poseRotation = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
    face.rectX = 0.3f, face.rectY = 0.2f, face.rectWidth = 0.4f, face.rectHeight = 0.5f;
    output_.trackedFaceCount = 1;
    output_.detectedFaceCount = 1;
    output_.faces = {face};
  }
  bool bootstrap(FaceCVAError*) override { return true; }
  std::optional<FaceCVASemanticsResult> loadSemantics(FaceCVAError*) override {
    FaceCVASemanticsResult semantics;
    semantics.valid = true;
    semantics.blendshapeNames = fallbackBlendshapeNames();
    // Four indices per quad, 1152 x 4 = 4608. They all name vertex 3, which is within the mesh;
    // only the amount of data matters here.
    semantics.meshQuadIndices.assign(4608, 3);
    return semantics;
  }
  // Pixels, seeds and time are ignored. The first blendshape runs 0.01, 0.02 up to 0.99, then 0
  // and round again, so two frames in a row always differ.
  int64_t processPixelBuffer(platform::PixelBuffer&, uint64_t, uint64_t, const std::vector<FaceCVADetectedFaceBox>&,
                             double, uint32_t, const FaceCVACameraIntrinsics*,
                             std::optional<FaceCVAFrameOutput>* frameOutput) override {
    // Each frame's face differs a little, so that every publish is a real change.
    output_.faces[0].blendshapes[0] = static_cast<float>(++count_ % 100) / 100.0f;
    *frameOutput = output_;
    return 0;
  }
  bool ready() const override { return true; }
  std::optional<std::string> lastError() const override { return std::nullopt; }
  double lastProcessInvokeMs() const override { return 1; }
  double lastCallbackWaitMs() const override { return 0; }
  double lastFaceKitTotalMs() const override { return 1; }

 private:
  // Copied out whole for each frame, so that copy is part of the measured time.
  FaceCVAFrameOutput output_;
  uint64_t count_ = 0;
};

// Reports the same single rectangle for every frame, without looking at it.
class NoFaceDetector final : public FaceRectangleDetector {
 public:
  std::vector<DetectedFaceRect> detect(const std::shared_ptr<platform::PixelBuffer>&) override { return {{0.3f, 0.3f, 0.4f, 0.5f}}; }
  // The completion runs inside this call, on the caller's thread, before it returns.
  void detectAsync(std::shared_ptr<platform::PixelBuffer>, Completion completion) override {
    completion({{0.3f, 0.3f, 0.4f, 0.5f}}, 1.0);
  }
};

void BM_FacePathPerFrame(benchmark::State& state) {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/kanvel-facetracker-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  platform::DefaultsDomain defaults("bench", dir);
  AppPreferences preferences(defaults, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  preferences.useModeRaw.set("faceLink");

  FaceTrackerModel::Dependencies dependencies;
  dependencies.camera = CameraCapture::create(std::make_shared<testing::FakeCaptureBackend>());
  dependencies.engine = std::make_shared<InstantEngine>();
  dependencies.faceDetector = std::make_shared<NoFaceDetector>();
  dependencies.intrinsicsDefaults = &defaults;
  // Every estimate fails at once, so no focal length inference adds to the frame time.
  dependencies.makeEstimator = [] {
    return focalis::Result<IntrinsicsScheduler::Estimate>::failure(focalis::FocalisError::modelNotFound("none"));
  };
  dependencies.diagnosticsPaths = {dir / "timing.jsonl", dir / "input.jsonl", dir / "head.jsonl"};
  auto model = FaceTrackerModel::create(std::move(dependencies), time::GLibClock::shared());
  uint64_t published = 0;
  // `published` is a plain integer: the handler has to run on this thread, from within runUntil.
  model->signalSnapshotChanged.connect([&](const TrackingSnapshot&) { ++published; });
  model->start(preferences);
  // Lets the work that start() queued finish, then runs the main loop up to a task posted after
  // it, so that start-up stays out of the first iteration.
  model->processQueue().sync([] {});
  bool ready = false;
  platform::MainThread::post([&] { ready = true; });
  platform::MainThread::runUntil([&] { return ready; });

  // One buffer serves all frames, since neither the engine nor the detector above reads its
  // pixels.
  auto frame = platform::PixelBuffer::create(platform::kPixelFormat420f, 720, 528);
  int64_t n = 0;
  for (auto _ : state) {
    // Read before the frame goes in, so that no publish can slip by uncounted. The next frame
    // waits for this one's publish, so frames never pile up or replace each other; a frame that
    // published nothing would leave the loop waiting.
    const uint64_t before = published;
    // Timestamps advance by a thirtieth of a second per frame, however fast the loop runs: frame
    // 30 is at 1 s.
    model->enqueueLatestFrame(frame, platform::MediaTime::make(++n, 30));
    platform::MainThread::runUntil([&] { return published != before; });
  }
  state.SetItemsProcessed(state.iterations());
  model->stop();
  // Queued work must be done before the folder with the diagnostics files goes and the locals it
  // may use are destroyed.
  model->processQueue().sync([] {});
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FacePathPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kanvel
