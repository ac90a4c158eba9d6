#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "HandFixtures.h"
#include "packages/landmarka/MediaPipeDoubleControl.h"
#include "platform/time/FakeClock.h"
#include "tracking/hands/HandTracker.h"

using namespace kanvel;
using nlohmann::json;

namespace {

json handScript(float x, float y, const char* side, double score = 0.9, float spread = 0.03f) {
  json landmarks = json::array();
  for (const auto& p : hand_fixtures::handPoints(x, y, spread)) landmarks.push_back({p.x, p.y, p.z});
  return {{"score", score}, {"name", side}, {"landmarks", landmarks}, {"world", landmarks}};
}

// A tracked 33-point pose: the head (0..10) around (0.5, 0.25), the left wrist (15) at `wrist`, its
// elbow below it, every other point invisible; the shoulders (11, 12) a person's width apart.
json poseScript(std::optional<std::pair<float, float>> leftWrist, bool head = true, float wristVisibility = 0.9f,
                float shoulderShift = 0.0f) {
  json landmarks = json::array();
  for (int i = 0; i < 33; ++i) {
    float x = 0.5f, y = 0.5f, visibility = 0.0f;
    if (i == 11 || i == 12) x = (i == 11 ? 0.7f : 0.3f) + shoulderShift, y = 0.4f;
    if (i <= 10 && head) x = 0.45f + 0.01f * i, y = 0.2f + 0.01f * (i % 4), visibility = 0.9f;
    if (i == 15 && leftWrist) x = leftWrist->first, y = leftWrist->second, visibility = wristVisibility;
    if (i == 13 && leftWrist) x = leftWrist->first, y = leftWrist->second + 0.15f, visibility = 0.9f;
    landmarks.push_back({x, y, 0.0f, visibility});
  }
  return json::array({{{"landmarks", landmarks}, {"world", landmarks}}});
}

// A tracked 33-point pose standing at (0.5, 0.3..0.7), its shoulders `shoulderWidth` apart, every
// point seen but the wrists.
json standingPoseScript(float shoulderWidth) {
  json landmarks = json::array();
  for (int i = 0; i < 33; ++i) {
    float x = 0.5f + 0.002f * (i % 5), y = 0.3f + 0.012f * i;
    if (i == 11 || i == 12) x = 0.5f + (i == 11 ? 0.5f : -0.5f) * shoulderWidth, y = 0.4f;
    landmarks.push_back({x, y, 0.0f, i == 15 || i == 16 ? 0.05f : 0.9f});
  }
  return json::array({{{"landmarks", landmarks}, {"world", landmarks}}});
}

class HandTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("hand-tracker-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "resources" / "MediaPipe");
    timingPath = folder / "hand-timing.jsonl";
    auto library = landmarka::MediaPipeLibrary::openFile(MediaPipeDoubleControl::libraryPath());
    ASSERT_TRUE(library.ok()) << library.error().description();
    HandTracker::Dependencies d;
    d.library = *library;
    d.resourcesDirectory = folder / "resources";
    d.timingLogPath = timingPath;
    d.report = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      reports.emplace_back(line);
    };
    tracker = HandTracker::create(std::move(d), clock);
    tracker->setPublisher([this](const HandTrackingSnapshot& snapshot) {
      std::lock_guard lock(mutex);
      snapshots.push_back(snapshot);
    });
  }
  void TearDown() override {
    tracker.reset();
    std::filesystem::remove_all(folder);
  }

  void installModels() {
    std::ofstream(folder / "resources" / "hand_landmarker.task") << "hand";
    // The pose model only in the MediaPipe folder: the second place a model is looked for.
    std::ofstream(folder / "resources" / "MediaPipe" / "pose_landmarker_heavy.task") << "pose";
  }
  void enable(bool pose) {
    tracker->setPoseEnabled(pose);
    tracker->setEnabled(true);
    settle();
  }
  void settle() { tracker->processQueue().sync([] {}); }
  // Offers one frame, waits for it and moves the clock on by `step` afterwards.
  HandTrackingSnapshot frame(double step = 1.0 / 30.0) {
    tracker->enqueue(platform::PixelBuffer::create(platform::kPixelFormat420f, 64, 48));
    settle();
    clock.advance(time::Seconds(step));
    std::lock_guard lock(mutex);
    return snapshots.back();
  }
  std::vector<std::string> reported() {
    std::lock_guard lock(mutex);
    return reports;
  }
  std::vector<json> timingLines() {
    std::vector<json> lines;
    std::ifstream in(timingPath);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  int wholeFramePasses() {
    int count = 0;
    const auto report = control.report();
    for (const auto& region : report["regions"]) count += region.is_null() ? 1 : 0;
    return count;
  }
  int calls(const std::string& name) {
    int count = 0;
    const auto report = control.report();
    for (const auto& call : report["calls"]) count += call == name ? 1 : 0;
    return count;
  }

  MediaPipeDoubleControl control;
  time::FakeClock clock;
  std::filesystem::path folder, timingPath;
  std::shared_ptr<HandTracker> tracker;
  std::mutex mutex;
  std::vector<HandTrackingSnapshot> snapshots;
  std::vector<std::string> reports;
};

}  // namespace

TEST_F(HandTrackerTest, DisabledPublishesOnlyEmptySnapshotsAndCallsNothing) {
  installModels();
  control.setScript({{"hand", {handScript(0.5f, 0.5f, "Left")}}});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frame(), HandTrackingSnapshot{});
  EXPECT_TRUE(control.report()["calls"].empty());
}

// The landmarker names hands as a mirror would show them: its "Right" is the performer's left hand.
TEST_F(HandTrackerTest, WithoutPoseAHandIsPublishedOnTheThirdFrameAndDroppedAfterItsLostTime) {
  installModels();
  control.setScript({{"hand", {handScript(0.5f, 0.5f, "Right")}}});
  enable(false);
  EXPECT_TRUE(frame().hands.empty());
  EXPECT_TRUE(frame().hands.empty());
  const auto third = frame();
  ASSERT_EQ(third.hands.size(), 1u);
  EXPECT_FALSE(third.hands[0].isRightHand);
  EXPECT_NEAR(third.hands[0].xyz[0].x, 0.5f * 224, 1e-3);
  EXPECT_NEAR(third.hands[0].imageXYZ[0].x, 0.5f * 64, 1e-3);
  EXPECT_EQ(third.hands[0].world.size(), 21u);
  EXPECT_FALSE(third.pose.tracked);
  EXPECT_EQ(third.imageWidth, 64);

  // The first miss counts the 1/30 s since the last frame, the next ones 0.1 s each: the sixth
  // passes 0.45 s.
  control.setScript({{"hand", json::array()}});
  std::vector<size_t> published;
  for (int i = 0; i < 6; ++i) published.push_back(frame(0.1).hands.size());
  EXPECT_EQ(published, (std::vector<size_t>{1, 1, 1, 1, 1, 0}));
}

TEST_F(HandTrackerTest, ANewLeftHandLeftOfTheMiddleIsRejected) {
  installModels();
  control.setScript({{"hand", {handScript(0.30f, 0.5f, "Right")}}});
  enable(false);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(frame().hands.empty()) << i;
}

// The left wrist is seen, the right one not: the left hand is found in the left wrist's region and
// then followed from its own landmarks; the right side is searched on the whole frame every few frames.
TEST_F(HandTrackerTest, TrackedPoseFindsTheHandAtItsWristAndSearchesTheWholeFrameEveryFewFramesForAnUnsureWrist) {
  installModels();
  control.setScript({{"pose", poseScript(std::pair{0.6f, 0.6f})}, {"handRegion", {handScript(0.6f, 0.6f, "Left")}}});
  enable(true);
  HandTrackingSnapshot last;
  for (int i = 0; i < 3; ++i) last = frame();
  ASSERT_EQ(last.hands.size(), 1u);
  EXPECT_FALSE(last.hands[0].isRightHand);
  EXPECT_NEAR(last.hands[0].xyz[0].x / 224, 0.6f, 0.02f);
  EXPECT_NEAR(last.hands[0].xyz[0].y / 224, 0.6f, 0.02f);
  EXPECT_TRUE(last.pose.tracked);
  EXPECT_EQ(last.pose.normalized.size(), 33u);
  for (int i = 3; i < 2 * HandTracker::kUnsureWristSearchInterval; ++i) frame();
  EXPECT_EQ(wholeFramePasses(), 2);
  ASSERT_TRUE(tracker->publishedPoseFaceSeed());
  EXPECT_GT(tracker->publishedPoseFaceSeed()->width, 0.0001f);
}

// The pose stops seeing the wrist of a hand the tracker holds (its visibility falls under 0.35, as it
// does for a hand held up before the chest): the hand is looked for around its own landmarks and
// stays, unlost, on its side.
TEST_F(HandTrackerTest, AHeldHandStaysWhileThePoseCallsItsWristUnsure) {
  installModels();
  control.setScript({{"pose", poseScript(std::pair{0.6f, 0.6f})}, {"handRegion", {handScript(0.6f, 0.6f, "Left")}}});
  enable(true);
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_EQ(snapshots.back().hands.size(), 1u);
  control.setScript({{"pose", poseScript(std::pair{0.6f, 0.6f}, true, 0.1f)},
                     {"handRegion", {handScript(0.61f, 0.6f, "Right", 0.6)}}});
  for (int i = 0; i < 20; ++i) {
    const auto snapshot = frame();
    ASSERT_EQ(snapshot.hands.size(), 1u) << i;
    EXPECT_FALSE(snapshot.hands[0].isRightHand) << i;
    EXPECT_FALSE(snapshot.leftMaybeLost) << i;
    EXPECT_NEAR(snapshot.hands[0].xyz[0].x / 224, 0.61f, 0.01f) << i;
  }
}

// After a cut (the pose's shoulders jump a third of the picture from one frame to the next) the hands
// held are dropped at once, neither followed on nor held as maybe lost, though the landmark model
// still finds a "hand" where the followed one was: on the sample clip the woman's glass hand was
// followed on onto the next shot's shoulder, and the avatar's arm reached out to it. A pose that moves
// as a person does keeps its hand.
TEST_F(HandTrackerTest, AfterACutTheHandsHeldAreDropped) {
  struct Case {
    const char* what;
    json pose;
    bool kept;
  };
  const Case cases[] = {
      {"a cut", poseScript(std::pair{0.9f, 0.6f}, true, 0.9f, 0.3f), false},
      {"a performer moving", poseScript(std::pair{0.62f, 0.6f}, true, 0.9f, 0.05f), true},
  };
  installModels();
  enable(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    control.setScript({{"pose", poseScript(std::pair{0.6f, 0.6f})}, {"handRegion", {handScript(0.6f, 0.6f, "Left")}}});
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(snapshots.back().hands.size(), 1u);
    control.setScript({{"pose", c.pose}, {"handRegion", {handScript(0.6f, 0.6f, "Left")}}});
    for (int i = 0; i < 3; ++i) {
      const auto snapshot = frame();
      // (The double answers every region alike: mapped into the one at the new wrist, its hand may be
      // taken up there, as a new hand.)
      const bool there = std::any_of(snapshot.hands.begin(), snapshot.hands.end(), [](const auto& hand) {
        return std::hypot(hand.xyz[0].x / 224 - 0.6f, hand.xyz[0].y / 224 - 0.6f) < 0.1f;
      });
      EXPECT_EQ(there, c.kept) << i;
      if (c.kept) {
        EXPECT_FALSE(snapshot.leftMaybeLost) << i;
      }
    }
    // Where the pose puts the arm, its hand is found again.
    control.setScript({{"pose", poseScript(std::pair{0.6f, 0.6f})}, {"handRegion", {handScript(0.6f, 0.6f, "Left")}}});
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(snapshots.back().hands.size(), 1u);
  }
}

// The pose model finds a small person on a palm held close to the camera. Shoulders narrower than the
// hand the tracker holds make it no pose: the whole frame is searched, the hand stays and neither the
// snapshot nor the face seed carries that person. Shoulders wider than the hand are a person's.
TEST_F(HandTrackerTest, APoseNarrowerThanTheHandItHoldsIsNoPose) {
  installModels();
  // The hand spans 0.3 of the frame's width; found without a pose, it is held from the third frame.
  const json hand = handScript(0.4f, 0.8f, "Left", 0.9, 0.3f);
  control.setScript({{"hand", {hand}}});
  enable(true);
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_EQ(snapshots.back().hands.size(), 1u);
  struct Case {
    float shoulderWidth;
    bool tracked;
  };
  for (const Case c : {Case{0.02f, false}, Case{0.5f, true}}) {
    SCOPED_TRACE(c.shoulderWidth);
    control.setScript({{"pose", standingPoseScript(c.shoulderWidth)}, {"hand", {hand}}});
    const int passesBefore = wholeFramePasses();
    const auto snapshot = frame();
    EXPECT_EQ(snapshot.pose.tracked, c.tracked);
    EXPECT_EQ(snapshot.hands.size(), 1u);
    // Without a pose the side without a hand is searched on the whole frame at once.
    if (!c.tracked) {
      EXPECT_EQ(wholeFramePasses() - passesBefore, 1);
    }
    EXPECT_EQ(tracker->publishedPoseFaceSeed().has_value(), c.tracked);
  }
}

TEST_F(HandTrackerTest, PoseFaceSeedOutlivesAMissingHeadFor045Seconds) {
  installModels();
  control.setScript({{"pose", poseScript(std::nullopt, true)}});
  enable(true);
  frame(0.3);
  const auto seed = tracker->publishedPoseFaceSeed();
  ASSERT_TRUE(seed);
  control.setScript({{"pose", poseScript(std::nullopt, false)}});
  frame(0.3);
  EXPECT_EQ(tracker->publishedPoseFaceSeed(), seed);
  frame(0.3);
  EXPECT_EQ(tracker->publishedPoseFaceSeed(), std::nullopt);

  control.setScript({{"pose", poseScript(std::nullopt, true)}});
  frame();
  ASSERT_TRUE(tracker->publishedPoseFaceSeed());
  tracker->setPoseEnabled(false);
  settle();
  EXPECT_EQ(tracker->publishedPoseFaceSeed(), std::nullopt);
}

// Frames without a body leave the seed in place; what tells the face tracker whether to trust it is
// when a pose last arrived, on the tracker's own clock, and switching either part off forgets that.
TEST_F(HandTrackerTest, PosesArrivingAreToldApartFromASeedLeftBehind) {
  installModels();
  EXPECT_FALSE(tracker->deliveredPoseWithin(0.5)) << "nothing processed yet";
  control.setScript({{"pose", poseScript(std::nullopt, true)}});
  enable(true);
  frame(0.2);
  EXPECT_TRUE(tracker->deliveredPoseWithin(0.5));
  const auto seed = tracker->publishedPoseFaceSeed();
  ASSERT_TRUE(seed);

  control.setScript({{"pose", json::array()}});  // nobody in view
  frame(0.2);
  EXPECT_TRUE(tracker->deliveredPoseWithin(0.5)) << "0.4 s since the last pose";
  frame(0.2);
  EXPECT_FALSE(tracker->deliveredPoseWithin(0.5)) << "0.6 s since the last pose";
  EXPECT_TRUE(tracker->deliveredPoseWithin(0.7));
  EXPECT_EQ(tracker->publishedPoseFaceSeed(), seed) << "the seed stays behind";

  control.setScript({{"pose", poseScript(std::nullopt, true)}});
  frame();
  EXPECT_TRUE(tracker->deliveredPoseWithin(0.5));
  tracker->setPoseEnabled(false);
  settle();
  EXPECT_FALSE(tracker->deliveredPoseWithin(0.5));

  tracker->setPoseEnabled(true);
  frame();
  EXPECT_TRUE(tracker->deliveredPoseWithin(0.5));
  tracker->setEnabled(false);
  settle();
  EXPECT_FALSE(tracker->deliveredPoseWithin(0.5));
}

TEST_F(HandTrackerTest, TimingLogLinesAreJSONWithGapZeroFirst) {
  installModels();
  control.setScript({{"hand", {handScript(0.5f, 0.5f, "Left")}}});
  enable(false);
  for (int i = 0; i < 3; ++i) frame(0.05);
  const auto lines = timingLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["n"], 1);
  EXPECT_EQ(lines[0]["backend"], "mediapipe");
  EXPECT_EQ(lines[0]["gapMs"], 0.0);
  EXPECT_NEAR(lines[1]["gapMs"].get<double>(), 50.0, 0.01);
  EXPECT_EQ(lines[2]["rawHands"], 1);
  EXPECT_EQ(lines[2]["publishedHands"], 1);
}

TEST_F(HandTrackerTest, AFailingDetectionWritesNoTimingLineAndIsReportedOnce) {
  installModels();
  control.setScript({{"detectStatus", 3}});
  enable(false);
  for (int i = 0; i < 4; ++i) {
    const auto snapshot = frame();
    EXPECT_TRUE(snapshot.hands.empty());
    EXPECT_EQ(snapshot.imageWidth, 0);
  }
  EXPECT_TRUE(timingLines().empty());
  EXPECT_EQ(reported(), std::vector<std::string>{
                            "UpperBodyTracker process error: HandLandmarker process failed: DetectForVideo: status=3"});
}

// A start that keeps failing is tried again every few seconds, not with every frame.
TEST_F(HandTrackerTest, FailingStartIsRetriedAtMostEveryFewSeconds) {
  installModels();
  control.setScript({{"createStatus", 9}, {"createError", "no delegate"}});
  enable(false);
  EXPECT_EQ(calls("HandCreate"), 1);
  const int framesInWindow = static_cast<int>(HandTracker::kReadyRetrySeconds / 0.1) - 1;
  for (int i = 0; i < framesInWindow; ++i) EXPECT_TRUE(frame(0.1).hands.empty());
  EXPECT_EQ(calls("HandCreate"), 1);
  clock.advance(time::Seconds(0.2));
  control.setScript({{"hand", {handScript(0.5f, 0.5f, "Left")}}});
  frame();
  EXPECT_EQ(calls("HandCreate"), 2);
  EXPECT_EQ(calls("HandDetect"), 1);
  EXPECT_EQ(reported(), std::vector<std::string>{
                            "UpperBodyTracker init failed: HandLandmarker process failed: Create: no delegate"});
}

// A model the library refuses makes the tracker unavailable, naming the file and the library's words,
// until a later start succeeds.
TEST_F(HandTrackerTest, ARefusedModelMakesTrackingUnavailableUntilAStartSucceeds) {
  installModels();
  EXPECT_TRUE(tracker->isAvailable());
  control.setScript({{"createStatus", 3}, {"createError", "hand_landmarker.task: not a model bundle"}});
  enable(false);
  const auto why = tracker->unavailability();
  ASSERT_TRUE(why);
  EXPECT_FALSE(tracker->isAvailable());
  EXPECT_EQ(why->unusableModel, folder / "resources" / "hand_landmarker.task");
  EXPECT_EQ(why->reason, "HandLandmarker process failed: Create: hand_landmarker.task: not a model bundle");
  EXPECT_EQ(why->unusableLibrary, std::nullopt);
  clock.advance(time::Seconds(HandTracker::kReadyRetrySeconds + 0.1));
  control.setScript(json::object());
  frame();
  EXPECT_TRUE(tracker->isAvailable());
}

TEST_F(HandTrackerTest, MissingModelIsReportedOnceWithItsName) {
  control.setScript(json::object());
  enable(true);
  for (int i = 0; i < 3; ++i) frame(3.0);
  EXPECT_EQ(reported(), std::vector<std::string>{"UpperBodyTracker init failed: Missing resource: pose_landmarker_heavy.task"});
  EXPECT_TRUE(control.report()["calls"].empty());
  const auto why = tracker->unavailability();
  ASSERT_TRUE(why);
  EXPECT_EQ(why->unusableModel, folder / "resources" / "MediaPipe" / "pose_landmarker_heavy.task");
}

TEST_F(HandTrackerTest, SwitchingOffClosesEveryLandmarkerAndPublishesAnEmptySnapshot) {
  installModels();
  enable(true);
  frame();
  EXPECT_EQ(control.report()["landmarkers"], 4);
  tracker->setEnabled(false);
  settle();
  EXPECT_EQ(control.report()["landmarkers"], 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(snapshots.back(), HandTrackingSnapshot{});
}

// Quit under load: a feeder offers frames as fast as it can. When finish() returns, the frame in hand
// has finished and every landmarker is closed; nothing runs after it, neither the feeder's later
// frames nor a switch on.
TEST_F(HandTrackerTest, FinishWaitsForTheFrameInHandClosesEveryLandmarkerAndIsFinal) {
  installModels();
  control.setScript({{"pose", poseScript(std::pair{0.6f, 0.6f})}, {"handRegion", {handScript(0.5f, 0.5f, "Left")}}});
  enable(true);
  std::atomic<bool> feeding{true};
  std::atomic<int> offered{0};
  std::thread feeder([&] {
    while (feeding) {
      tracker->enqueue(platform::PixelBuffer::create(platform::kPixelFormat420f, 64, 48));
      ++offered;
    }
  });
  auto waitUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  const bool inFlight = waitUntil([&] { return calls("PoseDetect") >= 5; });
  tracker->finish();
  const auto atFinish = control.report();
  const int offeredAtFinish = offered;
  const bool offeredMore = waitUntil([&] { return offered >= offeredAtFinish + 100; });
  feeding = false;
  feeder.join();
  ASSERT_TRUE(inFlight);
  ASSERT_TRUE(offeredMore);
  EXPECT_EQ(atFinish["landmarkers"], 0);
  EXPECT_EQ(atFinish["outstandingImages"], 0);
  const auto& closing = atFinish["calls"];
  ASSERT_FALSE(closing.empty());
  EXPECT_EQ(closing.back(), "HandClose") << closing.dump();

  tracker->setEnabled(true);
  tracker->enqueue(platform::PixelBuffer::create(platform::kPixelFormat420f, 64, 48));
  settle();
  EXPECT_EQ(control.report()["calls"], atFinish["calls"]);
}

// A quit while the hand bundle is still being read: the library reads it whole, and a named pipe in
// its place (standing in for a slow disk) holds the read until a writer comes and goes. finish()
// returns without waiting for the read, tells that the making of a landmarker was left running, and
// what that making gives once the read ends is closed at once.
TEST_F(HandTrackerTest, FinishDoesNotWaitForABundleStillBeingRead) {
  installModels();
  const auto bundle = folder / "resources" / "hand_landmarker.task";
  std::filesystem::remove(bundle);
  ASSERT_EQ(::mkfifo(bundle.c_str(), 0600), 0);
  control.setScript({{"createReadsModel", true}});
  tracker->setPoseEnabled(false);
  tracker->setEnabled(true);
  auto waitUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 60000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(waitUntil([&] { return calls("HandCreate") == 1; }));
  auto finished = std::async(std::launch::async, [&] { tracker->finish(); });
  const bool returned = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const bool leftRunning = tracker->leavesWorkRunning();
  const int readsBeforeTheWriter = calls("HandCreateRead");
  // The writer comes and goes: the read ends either way, so that nothing stays blocked.
  ::close(::open(bundle.c_str(), O_WRONLY | O_CLOEXEC));
  finished.wait();
  ASSERT_TRUE(returned) << "finish waited for the bundle's read";
  EXPECT_TRUE(leftRunning);
  EXPECT_EQ(readsBeforeTheWriter, 0);
  EXPECT_TRUE(waitUntil([&] { return !tracker->leavesWorkRunning(); }));
  const auto report = control.report();
  EXPECT_EQ(report["landmarkers"], 0) << report.dump();
  EXPECT_EQ(report["calls"].back(), "HandClose") << report.dump();
  EXPECT_EQ(calls("HandCreate"), 1) << "nothing starts again after finish";
}

TEST(HandTrackerFaceRect, FromThePoseHeadRaisedAndKeptInsideTheFrame) {
  auto pose = hand_fixtures::pose({{0, 0.5f, 0.3f, 0.9f}, {1, 0.45f, 0.28f, 0.9f}, {2, 0.55f, 0.28f, 0.9f},
                                   {3, 0.4f, 0.3f, 0.9f}, {4, 0.6f, 0.35f, 0.9f}});
  const auto rect = HandTracker::faceRectFromPose(pose);
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->width, 0.2f * 1.36f, 1e-5);
  EXPECT_NEAR(rect->height, 0.07f * 1.36f, 1e-5);
  EXPECT_NEAR(rect->y, 0.315f - rect->height / 2 - 0.08f * rect->height, 1e-5);
  pose.visibility[4] = 0.4f;  // four usable points are too few
  EXPECT_FALSE(HandTracker::faceRectFromPose(pose));
}
