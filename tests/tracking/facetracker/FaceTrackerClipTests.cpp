#include "tracking/facetracker/FaceTrackerModel.h"
#include "tracking/records/FacePresence.h"
#include "support/FakeAvatarSelection.h"
#include "support/CameraFrames.h"
#include "support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <mutex>

#include "platform/capture/GStreamerCaptureBackend.h"
#include "platform/dispatch/MainThread.h"
#include "platform/time/FakeClock.h"
#include "platform/time/GLibClock.h"
#include "settings/AppPreferences.h"
#include "tracking/camera/FakeCaptureBackend.h"

namespace kanvel {
namespace {

// The sample clip from its first shot of one performer, on the left, through the cut to the next
// performer, on the right, and a while on, each frame as the camera delivers it.
struct Clip {
  std::vector<std::shared_ptr<platform::PixelBuffer>> frames;
  size_t cut = 0;  // the first frame of the second shot
};

Clip readClip() {
  constexpr int kFirst = 40, kLast = 140;
  cv::VideoCapture capture(platform::capture::kDefaultSampleClipPath);
  Clip clip;
  cv::Mat frame, previous;
  double largestChange = 0;
  for (int index = 0; index <= kLast && capture.read(frame); ++index) {
    if (index < kFirst) continue;
    const auto nv12 = testing::nv12Of(frame);
    if (!previous.empty()) {
      const double change = cv::norm(nv12.luma, previous, cv::NORM_L1);
      if (change > largestChange) largestChange = change, clip.cut = clip.frames.size();
    }
    previous = nv12.luma.clone();
    clip.frames.push_back(testing::pixelBufferOf(nv12));
  }
  return clip;
}

// The real face-kit engine, with what it found in each frame noted: the centre of its tracked face
// (normalised, left to right), or none.
class RecordingEngine final : public FaceTrackingEngine {
 public:
  bool bootstrap(FaceCVAError* error) override { return engine_.bootstrap(error); }
  std::optional<FaceCVASemanticsResult> loadSemantics(FaceCVAError* error) override { return engine_.loadSemantics(error); }
  int64_t processPixelBuffer(platform::PixelBuffer& frame, uint64_t width, uint64_t height,
                             const std::vector<FaceCVADetectedFaceBox>& faces, double timestampSeconds, uint32_t luxLevel,
                             const FaceCVACameraIntrinsics* intrinsics, std::optional<FaceCVAFrameOutput>* output) override {
    const int64_t code =
        engine_.processPixelBuffer(frame, width, height, faces, timestampSeconds, luxLevel, intrinsics, output);
    std::optional<float> centre;
    if (code == 0 && *output && !(*output)->faces.empty() && (*output)->faces.front().valid) {
      const auto& face = (*output)->faces.front();
      centre = face.rectX + face.rectWidth / 2;
    }
    std::lock_guard lock(mutex_);
    found_.push_back(centre);
    return code;
  }
  bool ready() const override { return engine_.ready(); }
  std::optional<std::string> lastError() const override { return engine_.lastError(); }
  double lastProcessInvokeMs() const override { return engine_.lastProcessInvokeMs(); }
  double lastCallbackWaitMs() const override { return engine_.lastCallbackWaitMs(); }
  double lastFaceKitTotalMs() const override { return engine_.lastFaceKitTotalMs(); }

  std::vector<std::optional<float>> found() const {
    std::lock_guard lock(mutex_);
    return found_;
  }

 private:
  FaceCVAEngine engine_{FaceCVATracker::defaultConfiguration(), time::GLibClock::shared()};
  mutable std::mutex mutex_;
  std::vector<std::optional<float>> found_;
};

// The real face detector, its background detections run at once on the tracker's queue so that
// every run sees the same results in the same frames.
class InlineDetector final : public FaceRectangleDetector {
 public:
  std::vector<DetectedFaceRect> detect(const std::shared_ptr<platform::PixelBuffer>& frame) override {
    return detector_.detect(frame);
  }
  void detectAsync(std::shared_ptr<platform::PixelBuffer> frame, Completion completion) override {
    completion(detector_.detect(frame), 1.0);
  }

 private:
  VisionFaceDetector detector_{time::GLibClock::shared()};
};

// What a run gave: where the engine found the face in each frame (none where it found none), and
// the snapshot the model published for each.
struct ClipRun {
  std::vector<std::optional<float>> found;
  std::vector<TrackingSnapshot> published;
};

// Feeds the frames one at a time, each processed and published before the next.
ClipRun track(const std::vector<std::shared_ptr<platform::PixelBuffer>>& frames, const char* useMode) {
  testing::TempDir scratch;
  platform::DefaultsDomain domain("face-tracker-clip", scratch.path() / "config");
  AppPreferences preferences(domain, std::make_shared<testing::FakeAvatarSelection>());
  preferences.useModeRaw.set(useMode);
  preferences.handTrackingEnabled.set(true);
  preferences.poseTrackingEnabled.set(true);

  time::FakeClock clock(time::monotonicTime(100.0));
  auto engine = std::make_shared<RecordingEngine>();
  FaceTrackerModel::Dependencies dependencies;
  dependencies.camera = CameraCapture::create(std::make_shared<testing::FakeCaptureBackend>());
  dependencies.engine = engine;
  dependencies.faceDetector = std::make_shared<InlineDetector>();
  // As on a machine without the landmarker library.
  dependencies.handTracker = std::make_shared<UnavailableHandTracker>();
  dependencies.intrinsicsDefaults = &domain;
  dependencies.makeEstimator = [] {
    return focalis::Result<IntrinsicsScheduler::Estimate>::failure(focalis::FocalisError::modelNotFound("none"));
  };
  const auto logs = scratch.path() / "logs";
  std::filesystem::create_directories(logs);
  dependencies.diagnosticsPaths = {logs / "timing.jsonl", logs / "input.jsonl", logs / "head.jsonl"};
  auto model = FaceTrackerModel::create(std::move(dependencies), clock);
  std::vector<std::string> sources;
  model->signalSnapshotChanged.connect([&](const TrackingSnapshot& s) { sources.push_back(s.faceSource); });

  auto drain = [&] {
    model->processQueue().sync([] {});
    bool done = false;
    platform::MainThread::post([&] { done = true; });
    platform::MainThread::runUntil([&] { return done; });
  };
  model->applyTrackingPreferences(preferences);
  model->start(preferences);
  drain();
  EXPECT_TRUE(model->bridgeReady.get()) << "the face-kit engine did not start";
  ClipRun run;
  for (size_t i = 0; i < frames.size(); ++i) {
    clock.advance(time::Seconds(1.0 / 24.0));
    model->enqueueLatestFrame(frames[i], platform::MediaTime::make(static_cast<int64_t>(i) + 1, 24));
    drain();
    run.published.push_back(model->snapshot());
  }
  model->stop();
  drain();
  EXPECT_EQ(std::count(sources.begin(), sources.end(), "Pose"), 0);
  run.found = engine->found();
  return run;
}

// The clip cuts from a performer on the left to one on the right. The engine's own track and its
// last seed point at the empty left; the new face is found only by looking at the whole frame
// (a face-rectangle detection, or the engine's own search once its seed has gone stale). In Face
// Link, and in Dudadu Zivode with hand and pose tracking switched on but no pose tracker to give a
// seed, the new face is tracked within a few frames and kept, and the avatar mode tracks as many
// frames as Face Link.
TEST(FaceTrackerClip, AFaceAppearingElsewhereIsFoundAtOnceInBothModes) {
  const Clip clip = readClip();
  ASSERT_GE(clip.frames.size(), 90u) << "the sample clip is missing";
  ASSERT_GT(clip.cut, 20u);
  ASSERT_LT(clip.cut + 30, clip.frames.size());
  std::map<std::string, size_t> trackedFrames;
  for (const char* mode : {"faceLink", "avatarStudio"}) {
    SCOPED_TRACE(mode);
    const auto found = track(clip.frames, mode).found;
    trackedFrames[mode] = size_t(std::count_if(found.begin(), found.end(), [](const auto& f) { return f.has_value(); }));
    ASSERT_EQ(found.size(), clip.frames.size());
    // Before the cut: the first performer, on the left.
    size_t trackedLeft = 0;
    for (size_t i = clip.cut - 10; i < clip.cut; ++i) trackedLeft += found[i] && *found[i] < 0.5f ? 1 : 0;
    EXPECT_GE(trackedLeft, 8u);
    // After it: the second, on the right, from the third frame on at the latest.
    std::optional<size_t> firstRight;
    size_t trackedRight = 0;
    for (size_t i = clip.cut; i < found.size(); ++i) {
      const bool right = found[i] && *found[i] > 0.5f;
      if (right && !firstRight) firstRight = i - clip.cut;
      if (firstRight) trackedRight += right ? 1 : 0;
    }
    ASSERT_TRUE(firstRight) << "the second performer was never found";
    EXPECT_LE(*firstRight, 2u);
    EXPECT_GE(trackedRight * 10, (found.size() - clip.cut - *firstRight) * 9) << "and kept";
  }
  // The avatar mode tracks as many of the frames as Face Link.
  std::printf("tracked frames: Face Link %zu, Dudadu Zivode %zu of %zu\n", trackedFrames["faceLink"], trackedFrames["avatarStudio"],
              clip.frames.size());
  EXPECT_GE(trackedFrames["avatarStudio"], trackedFrames["faceLink"]);
}

// Where a snapshot's face points lie across the picture, 0 to 1 from the left; none without points.
std::optional<double> pointsAcross(const TrackingSnapshot& s) {
  if (s.landmarks.empty() || !(s.imageSize.width > 0)) return std::nullopt;
  double sum = 0;
  for (const auto& p : s.landmarks) sum += p.x;
  return sum / double(s.landmarks.size()) / s.imageSize.width;
}

// Across the cut the first performer's place on the left is empty, and the engine finds no face for
// a frame or two before it finds the second performer on the right. Meanwhile the snapshot keeps the
// first face's points, on the empty left: that face is one held (which the status and the overlays
// tell as held), never one tracked; once the second face is found, it is tracked.
TEST(FaceTrackerClip, TheLastFaceKeptAfterACutIsToldAsHeld) {
  const Clip clip = readClip();
  ASSERT_GE(clip.frames.size(), 90u) << "the sample clip is missing";
  const auto run = track(clip.frames, "faceLink");
  ASSERT_EQ(run.published.size(), clip.frames.size());
  ASSERT_TRUE(run.published[clip.cut - 1].landmarks.size() > 0);
  EXPECT_EQ(facePresence(run.published[clip.cut - 1]), FacePresence::tracked);
  int keptOnTheLeft = 0;
  std::optional<size_t> foundRight;
  for (size_t i = clip.cut; i < run.published.size(); ++i) {
    const TrackingSnapshot& s = run.published[i];
    const auto across = pointsAcross(s);
    ASSERT_TRUE(across) << i;
    if (*across < 0.5) {
      ++keptOnTheLeft;
      SCOPED_TRACE("frame " + std::to_string(i - clip.cut) + " after the cut");
      EXPECT_EQ(facePresence(s), FacePresence::held) << s.status;
      EXPECT_TRUE(s.detectedFaces.empty()) << "no box of its own";
    } else if (!foundRight) {
      foundRight = i - clip.cut;
    }
    if (foundRight) {
      EXPECT_EQ(facePresence(s), FacePresence::tracked) << i - clip.cut;
    }
  }
  EXPECT_GE(keptOnTheLeft, 1) << "the engine found the second face at once: the cut shows nothing";
  ASSERT_TRUE(foundRight);
  std::printf("after the cut: the first face kept on the left for %d frames, the second found on the right at frame %zu\n",
              keptOnTheLeft, *foundRight);
}

std::vector<std::shared_ptr<platform::PixelBuffer>> framesOf(const std::string& path) {
  cv::VideoCapture capture(path);
  std::vector<std::shared_ptr<platform::PixelBuffer>> frames;
  for (cv::Mat frame; capture.read(frame);) frames.push_back(testing::pixelBufferOf(testing::nv12Of(frame)));
  return frames;
}

std::string handClip() {
  const char* data = std::getenv("KANVEL_TEST_DATA_DIR");
  return std::string(data != nullptr ? data : "tests/data") + "/footage/hand_test_video.mp4";
}

// A hand held out before a body, and no head in view: the face detector takes the palm for a face
// on some frames, and the face mesh does not. What the mesh does not confirm is no face: no box to
// draw, no points, no head pose and no expression sent on, on any frame, in either mode.
TEST(FaceTrackerClip, APalmIsNoFace) {
  const auto frames = framesOf(handClip());
  ASSERT_EQ(frames.size(), 202u) << handClip();
  for (const char* mode : {"faceLink", "avatarStudio"}) {
    SCOPED_TRACE(mode);
    const ClipRun run = track(frames, mode);
    size_t boxes = 0, points = 0, tracked = 0, moved = 0;
    for (const auto& snapshot : run.published) {
      boxes += !snapshot.detectedFaces.empty();
      points += !snapshot.landmarks.empty();
      tracked += snapshot.trackedFaceCount > 0 || snapshot.isHoldingLastFrame;
      moved += snapshot.hasNonZeroExpression() || snapshot.angleYaw != 0 || snapshot.anglePitch != 0 || snapshot.angleRoll != 0;
    }
    const auto faces = size_t(std::count_if(run.found.begin(), run.found.end(), [](const auto& f) { return f.has_value(); }));
    std::printf("%s, hand clip: %zu frames; a face on %zu, a box on %zu, points on %zu, tracked on %zu, values on %zu\n", mode,
                run.published.size(), faces, boxes, points, tracked, moved);
    EXPECT_EQ(faces, 0u);
    EXPECT_EQ(boxes, 0u);
    EXPECT_EQ(points, 0u);
    EXPECT_EQ(tracked, 0u);
    EXPECT_EQ(moved, 0u);
  }
}

}  // namespace
}  // namespace kanvel

