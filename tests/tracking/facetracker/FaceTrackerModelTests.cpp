#include "tracking/facetracker/FaceTrackerModel.h"

#include <gtest/gtest.h>
#include <random>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "ModelFixture.h"
#include "platform/files/AppPaths.h"
#include "settings/L10n.h"
#include "tracking/records/BlendshapeNames.h"

namespace kanvel {
namespace {

using testing::faceStep;
using testing::missStep;
using testing::ModelFixture;
using testing::trackedFace;

float blendshape(const TrackingSnapshot& snapshot, const std::string& name) {
  for (const auto& value : snapshot.blendshapes)
    if (value.name == name) return value.value;
  ADD_FAILURE() << "no blendshape " << name;
  return -1;
}

std::vector<nlohmann::json> readJSONLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

const DetectedFaceRect kVisionRect{0.25f, 0.3f, 0.4f, 0.5f, 0, 0, 0, -1};

// The road of one session: waiting for the engine, ready, tracked from a Vision seed and then from
// the engine's own face, the two grace frames of a loss, the hold and its release at 0.5 s.
TEST(FaceTrackerModelReplay, StatusSequenceGraceHoldAndRelease) {
  ModelFixture f;
  f.detector->setRects({kVisionRect});
  f.build();
  f.preferences().faceLossHoldSeconds.set(0.5);
  EXPECT_EQ(f.model->snapshot().status, "Idle");

  // A frame before the bridge was prepared.
  auto s = f.feed();
  EXPECT_EQ(s.status, "Waiting for AppleCVA");
  EXPECT_EQ(s.errorMessage, "");
  EXPECT_EQ(s.trackedFaceCount, 0);
  ASSERT_EQ(s.blendshapes.size(), 51u);
  EXPECT_EQ(s.blendshapes[0].name, "eyeBlink_L");
  EXPECT_EQ(s.faceSource, "Vision");
  ASSERT_EQ(s.detectedFaces.size(), 1u);
  EXPECT_EQ(s.detectedFaces[0], kVisionRect);  // already bottom-left: unchanged
  EXPECT_EQ(s.cameraIntrinsicsSource, "pending");

  f.start();
  EXPECT_TRUE(f.model->bridgeReady.get());
  EXPECT_EQ(f.model->snapshot().status, "AppleCVA ready (3 blendshapes)");
  ASSERT_EQ(f.model->snapshot().blendshapes.size(), 3u);
  EXPECT_EQ(f.model->snapshot().blendshapes[1], (BlendshapeValue{"jawOpen", 0.0f}));

  // A valid face without a rectangle keeps the seed's source.
  auto noRect = trackedFace(0.6f);
  noRect.rectWidth = 0;
  f.engine->push(faceStep(noRect));
  s = f.feed();
  EXPECT_EQ(s.status, "Tracking (Vision)");
  EXPECT_EQ(s.faceSource, "Vision");
  EXPECT_FLOAT_EQ(blendshape(s, "jawOpen"), 0.6f);
  EXPECT_EQ(s.meshQuads, (std::vector<Vec4u>{{0, 1, 2, 3}, {4, 5, 6, 7}}));
  EXPECT_EQ(s.cameraIntrinsicsSource, "fallback");

  f.engine->push(faceStep(trackedFace(0.7f)));
  for (int i = 0; i < 3; ++i) {
    s = f.feed();
    EXPECT_EQ(s.status, "Tracking (FaceKit)");
    EXPECT_EQ(s.trackedFaceCount, 1);
    ASSERT_EQ(s.detectedFaces.size(), 1u);
    EXPECT_FLOAT_EQ(s.detectedFaces[0].y, 1.0f - 0.2f - 0.5f);  // the engine's top-left rectangle flipped
    EXPECT_NEAR(s.fps, 32.0, 1e-6);
  }
  const auto lastTracked = s;

  f.engine->push(missStep());
  for (int miss = 1; miss <= 2; ++miss) {
    s = f.feed();
    SCOPED_TRACE(miss);
    EXPECT_EQ(s.status, "Tracking (FaceKit)");
    EXPECT_GE(s.trackedFaceCount, 1);
    EXPECT_FALSE(s.isHoldingLastFrame);
    EXPECT_FLOAT_EQ(blendshape(s, "jawOpen"), 0.7f);
    EXPECT_EQ(s.poseRotation, lastTracked.poseRotation);
  }

  // From the third miss the hold runs 0.5 s of media time: 16 frames at 32 per second.
  for (int frame = 0; frame < 16; ++frame) {
    s = f.feed();
    SCOPED_TRACE(frame);
    EXPECT_EQ(s.status, "Holding last frame");
    EXPECT_TRUE(s.isHoldingLastFrame);
    EXPECT_EQ(s.trackedFaceCount, 0);
    EXPECT_FLOAT_EQ(blendshape(s, "jawOpen"), 0.7f);
    EXPECT_EQ(s.poseRotation, lastTracked.poseRotation);
    EXPECT_FLOAT_EQ(s.angleYaw, lastTracked.angleYaw);
  }
  s = f.feed();
  EXPECT_EQ(s.status, "No tracked face");
  EXPECT_FALSE(s.isHoldingLastFrame);
  EXPECT_EQ(s.faceSource, "none");
  EXPECT_FLOAT_EQ(blendshape(s, "jawOpen"), 0.0f);
  EXPECT_FLOAT_EQ(s.angleYaw, 0.0f);
  EXPECT_EQ(s.poseRotation, lastTracked.poseRotation);  // the matrix keeps its last value

  // Released: further misses neither grace nor hold.
  s = f.feed();
  EXPECT_EQ(s.status, "No tracked face");
  EXPECT_FALSE(s.isHoldingLastFrame);
  EXPECT_EQ(s.trackedFaceCount, 0);

  // A returning face is tracked at once, and the next loss is bridged again.
  f.engine->push(faceStep(trackedFace(0.4f)));
  s = f.feed();
  EXPECT_EQ(s.status, "Tracking (FaceKit)");
  f.engine->push(missStep());
  s = f.feed();
  EXPECT_EQ(s.status, "Tracking (FaceKit)");
  EXPECT_FLOAT_EQ(blendshape(s, "jawOpen"), 0.4f);

  // Every engine frame left a timing record; the first left an input record; all parse as JSON.
  const auto timing = readJSONLines(f.logDir / "timing.jsonl");
  ASSERT_EQ(timing.size(), 26u);
  EXPECT_EQ(timing[0]["n"], 1);
  EXPECT_EQ(timing[25]["n"], 26);
  EXPECT_DOUBLE_EQ(timing[0]["invoke"].get<double>(), 1.5);
  const auto input = readJSONLines(f.logDir / "input.jsonl");
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(input[0].dump(), R"({"in":1,"isTracking":false,"miss":0,"n":1,"outDet":1,"src":"Vision","tracked":1})");
  const auto head = readJSONLines(f.logDir / "head.jsonl");
  ASSERT_FALSE(head.empty());
  EXPECT_EQ(head[0]["n"], 1);
  EXPECT_EQ(head[0]["status"], "Waiting for AppleCVA");
  bool sawHoldStart = false;
  for (const auto& line : head) sawHoldStart |= line["holding"].get<bool>();
  EXPECT_TRUE(sawHoldStart);
}

TEST(FaceTrackerModelReplay, FacesReturningDuringAHoldKeepTheFrozenPoseForThreeFrames) {
  ModelFixture f;
  f.build();
  f.preferences().faceLossHoldSeconds.set(5.0);
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f, 0.3f)));
  const auto tracked = f.feed();
  f.engine->push(missStep());
  for (int i = 0; i < 3; ++i) f.feed();
  ASSERT_TRUE(f.model->snapshot().isHoldingLastFrame);

  f.engine->push(faceStep(trackedFace(0.2f, -0.4f)));
  for (int hit = 1; hit <= 3; ++hit) {
    const auto s = f.feed();
    SCOPED_TRACE(hit);
    EXPECT_TRUE(s.isHoldingLastFrame);
    EXPECT_EQ(s.status, "Holding last frame");
    EXPECT_EQ(s.trackedFaceCount, 0);
    EXPECT_FLOAT_EQ(blendshape(s, "jawOpen"), 0.2f);  // expressions follow the face
    EXPECT_EQ(s.poseRotation, tracked.poseRotation);  // the head stays frozen
    EXPECT_FLOAT_EQ(s.angleYaw, 0.3f);
  }
  const auto s = f.feed();
  EXPECT_FALSE(s.isHoldingLastFrame);
  EXPECT_EQ(s.status, "Tracking (FaceKit)");
  EXPECT_FLOAT_EQ(s.angleYaw, -0.4f);
}

TEST(FaceTrackerModelReplay, HoldTimeZeroReleasesOnTheThirdMiss) {
  ModelFixture f;
  f.build();
  f.preferences().faceLossHoldSeconds.set(0.0);
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  f.feed();
  f.engine->push(missStep());
  EXPECT_EQ(f.feed().status, "Tracking (FaceKit)");
  EXPECT_EQ(f.feed().status, "Tracking (FaceKit)");
  const auto released = f.feed();
  EXPECT_FALSE(released.isHoldingLastFrame);
  EXPECT_EQ(released.faceSource, "none");
  EXPECT_FLOAT_EQ(blendshape(released, "jawOpen"), 0.0f);
}

TEST(FaceTrackerModelReplay, EngineFailureDuringAHoldIsMarkedHolding) {
  ModelFixture f;
  f.build();
  f.preferences().faceLossHoldSeconds.set(5.0);
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  f.feed();
  f.engine->push(missStep());
  for (int i = 0; i < 3; ++i) f.feed();
  f.engine->push({7, std::nullopt});
  const auto s = f.feed();
  EXPECT_EQ(s.status, "Process failed (holding)");
  EXPECT_EQ(s.errorMessage, FaceCVATracker::describeStatus(7));
  EXPECT_TRUE(s.isHoldingLastFrame);
}

TEST(FaceTrackerModelHoldingStatus, Texts) {
  struct Case {
    std::string given, shown;
  };
  const Case cases[] = {
      {"No tracked face", "Holding last frame"},
      {"Tracking (Vision)", "Holding last frame"},
      {"Process failed", "Process failed (holding)"},
      {"Process failed (holding)", "Process failed (holding)"},
      {"Holding last frame", "Holding last frame"},
      {"Waiting for AppleCVA", "Waiting for AppleCVA (holding)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FaceTrackerModel::holdingStatus(c.given), c.shown) << c.given;
}

// Three frames that arrive while one is processed: only the newest of them is processed next.
TEST(FaceTrackerModelMailbox, ThreeFramesDuringOneProcessGiveOne) {
  ModelFixture f;
  f.build();
  f.start();
  f.engine->push(missStep());
  const auto first = f.makeFrame();
  std::vector<std::shared_ptr<platform::PixelBuffer>> waiting = {f.makeFrame(), f.makeFrame(), f.makeFrame()};

  f.engine->holdNextCall();
  f.model->enqueueLatestFrame(first, platform::MediaTime::make(1, 30));
  f.engine->waitUntilHeld();
  for (size_t i = 0; i < waiting.size(); ++i) f.model->enqueueLatestFrame(waiting[i], platform::MediaTime::make(2 + i, 30));
  f.engine->release();
  f.drain();

  const auto calls = f.engine->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].frame, first.get());
  EXPECT_EQ(calls[1].frame, waiting.back().get());
}

// Stop drops the waiting frame; the frame being processed still completes and publishes.
TEST(FaceTrackerModelMailbox, StopDropsTheWaitingFrameButFinishesTheCurrentOne) {
  ModelFixture f;
  f.build();
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  const auto current = f.makeFrame();
  f.engine->holdNextCall();
  f.model->enqueueLatestFrame(current, platform::MediaTime::make(1, 30));
  f.engine->waitUntilHeld();
  f.model->enqueueLatestFrame(f.makeFrame(), platform::MediaTime::make(2, 30));
  f.model->stop();
  f.engine->release();
  f.drain();
  const auto calls = f.engine->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].frame, current.get());
  EXPECT_EQ(f.model->snapshot().status, "Tracking (FaceKit)");
}

// At quit the frame in hand is finished before finish() returns, a frame the camera still delivers
// is dropped, and the last owner's release destroys the model at once on its own thread rather than
// leaving it to a tracker task that would outlive the process's exit.
TEST(FaceTrackerModelMailbox, FinishWaitsForTheCurrentFrameAndRefusesLaterOnes) {
  ModelFixture f;
  f.build();
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  f.engine->holdNextCall();
  f.model->enqueueLatestFrame(f.makeFrame(), platform::MediaTime::make(1, 30));
  f.engine->waitUntilHeld();
  std::thread releaser([&] { f.engine->release(); });
  f.model->finish();
  releaser.join();
  EXPECT_EQ(f.engine->calls().size(), 1u);
  f.model->enqueueLatestFrame(f.makeFrame(), platform::MediaTime::make(2, 30));
  f.model->processQueue().sync([] {});
  EXPECT_EQ(f.engine->calls().size(), 1u);
  const std::weak_ptr<FaceTrackerModel> weak = f.model;
  f.model.reset();
  EXPECT_TRUE(weak.expired());
}

// The camera goes first: by the time the hand tracker is finished, the camera's queue has run its
// stop, so no frame can reach the tracker after its own wait.
TEST(FaceTrackerModelMailbox, FinishStopsTheCameraBeforeItFinishesTheHandTracker) {
  ModelFixture f;
  platform::capture::CaptureDevice studio;
  studio.uniqueID = "usb-1";
  studio.localizedName = "Studio";
  studio.formats = {{640, 480, "video/x-raw:YUY2", {platform::capture::frameRateRange(1, 1, 30, 1)}}};
  f.backend->devices = {studio};
  f.preferences().selectionModeRaw.set("manual");
  f.preferences().selectedDeviceID.set("usb-1");
  f.build();
  f.start();
  for (int round = 0; round < 4; ++round) {
    f.model->camera().sessionQueue().sync([] {});
    f.drain();
  }
  ASSERT_TRUE(f.backend->session->running);
  std::optional<bool> cameraRunningThen;
  f.hands->onFinish = [&] { cameraRunningThen = f.backend->session->running; };
  // The camera queue is busy (a frame, a configuration) when the quit comes: its stop waits behind
  // that work, and so must the hand tracker's finish. The work ends once the tracker was finished,
  // or after a while when finish() waits for the camera as it should.
  std::promise<void> workDone;
  f.model->camera().sessionQueue().post([done = workDone.get_future().share()] { done.wait(); });
  std::thread worker([&] {
    for (int i = 0; i < 200 && f.hands->finishes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    workDone.set_value();
  });
  f.model->finish();
  worker.join();
  EXPECT_EQ(f.hands->finishes, 1);
  EXPECT_EQ(cameraRunningThen, false);
}

// A frame the camera repeats (the same buffer again, or a new one with the same presentation time)
// is not tracked again; it still gets its snapshot, with the tracked frame's face, rate and latency
// (the engine's time for that result), so nothing new is announced.
TEST(FaceTrackerModelMailbox, RepeatedFramesAreTrackedOnce) {
  ModelFixture f;
  f.build();
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  f.engine->push(faceStep(trackedFace(0.2f)));
  const auto frame = f.makeFrame();
  // Each frame a little later than the last: the delivery time is no frame's rate.
  double interval = 1.0 / 30;
  auto deliver = [&](const std::shared_ptr<platform::PixelBuffer>& buffer, int64_t time) {
    interval *= 1.25;
    f.clock->advance(time::Seconds(interval));
    f.model->enqueueLatestFrame(buffer, platform::MediaTime::make(time, 30));
    f.drain();
  };
  deliver(frame, 1);
  const size_t publishedAfterFirst = f.published.size();
  const TrackingSnapshot first = f.model->snapshot();
  deliver(frame, 2);
  deliver(f.makeFrame(), 2);
  EXPECT_EQ(f.engine->calls().size(), 1u);
  EXPECT_EQ(f.published.size(), publishedAfterFirst);
  EXPECT_EQ(f.model->snapshot(), first);
  EXPECT_EQ(f.model->snapshot().status, "Tracking (FaceKit)");

  const auto next = f.makeFrame();
  deliver(next, 3);
  const auto calls = f.engine->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].frame, next.get());
  EXPECT_NE(f.model->snapshot().blendshapes, first.blendshapes);
  EXPECT_NEAR(f.model->snapshot().fps, 15.0, 1e-9) << "two distinct frames 2/30 s apart";
}

// The latency read-out shows what the engine took for the result on screen: a repeated frame, whose
// snapshot is the tracked one's, does not read 0 ms for the time it took to copy it.
TEST(FaceTrackerModelMailbox, ARepeatedFrameKeepsTheTrackedFramesLatency) {
  ModelFixture f;
  f.build();
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  f.engine->duringProcess = [&f] { f.clock->advance(time::Seconds(0.007)); };
  const auto frame = f.makeFrame();
  std::vector<double> latencies;
  for (int64_t time : {1, 2, 2, 3, 3, 4}) {
    f.clock->advance(time::Seconds(1.0 / 30));
    f.model->enqueueLatestFrame(time % 2 ? f.makeFrame() : frame, platform::MediaTime::make(time, 30));
    f.drain();
    latencies.push_back(f.model->snapshot().latencyMs);
  }
  for (double latency : latencies) {
    EXPECT_NEAR(latency, 7.0, 1e-6);
  }
  EXPECT_EQ(f.model->snapshot().processTotalMs, f.model->snapshot().latencyMs);
}

// The face rate counts the distinct camera frames tracked per second. A 30 frames/s camera playing
// a 23.976 frames/s clip repeats about one frame in five (the same buffer, not tracked again), and
// the tracker takes each frame up a little early or late: the rate reads the clip's 24, never the
// 34 to 51 that the time between two deliveries gave, and never more than the camera's 30.
TEST(FaceTrackerModelRate, CountsDistinctCameraFramesTrackedPerSecond) {
  for (const bool stamped : {true, false}) {
    ModelFixture f;
    f.build();
    f.start();
    f.engine->push(faceStep(trackedFace(0.5f)));
    std::mt19937 random(11);
    // Without capture times the arrival on the (injected) clock times a frame, so its lateness counts.
    std::uniform_real_distribution<double> lateness(0.0, stamped ? 0.025 : 0.002);
    const double start = time::seconds(f.clock->monotonicNow());
    std::shared_ptr<platform::PixelBuffer> shown;
    long shownClipFrame = -1;
    double lowest = 1e9, highest = 0;
    size_t distinct = 0;
    for (int slot = 0; slot < 150; ++slot) {
      const long clipFrame = static_cast<long>(std::floor(slot * 23.976 / 30.0));
      if (clipFrame != shownClipFrame) {
        shown = f.makeFrame();
        ++distinct;
      }
      shownClipFrame = clipFrame;
      const double arrival = start + slot / 30.0 + lateness(random);
      f.clock->advance(time::Seconds(std::max(0.0, arrival - time::seconds(f.clock->monotonicNow()))));
      const auto stamp = stamped ? platform::MediaTime::make(static_cast<int64_t>(3000 + slot) * 1001, 30030)
                                 : platform::MediaTime::invalid();
      f.model->enqueueLatestFrame(shown, stamp);
      f.drain();
      if (slot < 75) continue;  // the first window
      lowest = std::min(lowest, f.model->snapshot().fps);
      highest = std::max(highest, f.model->snapshot().fps);
    }
    EXPECT_EQ(f.engine->calls().size(), distinct) << "repeats are not tracked again";
    EXPECT_EQ(std::lround(lowest), 24) << (stamped ? "capture times" : "the clock") << ": lowest " << lowest;
    EXPECT_EQ(std::lround(highest), 24) << (stamped ? "capture times" : "the clock") << ": highest " << highest;
    EXPECT_LE(highest, 30.0);
  }
}

// After a tracked face, ten frames in which the engine sees nothing: the stale seed is offered eight
// times and then dropped. When the engine still detects a face, its detection is the seed every time.
TEST(FaceTrackerModelSeeds, TenLostFramesCarryEightSeeds) {
  struct Case {
    const char* name;
    bool engineDetects;
    size_t seededFrames;
  };
  for (const auto& c : {Case{"nothing seen", false, 8}, Case{"engine detection", true, 10}}) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    f.build();
    f.start();
    f.engine->push(faceStep(trackedFace(0.7f)));
    f.feed();
    FaceCVAFrameOutput lost;
    FaceCVADetectedFaceBox detection{0.1f, 0.2f, 0.3f, 0.3f, 0, 0, 0, 4, false};
    if (c.engineDetects) lost.outputDetectedFaces = {detection};
    f.engine->push({0, lost});
    for (int i = 0; i < 10; ++i) f.feed();

    const auto calls = f.engine->calls();
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_TRUE(calls[0].seeds.empty());  // nothing to seed the first frame with
    size_t seeded = 0;
    for (size_t i = 1; i < calls.size(); ++i) seeded += calls[i].seeds.size();
    EXPECT_EQ(seeded, c.seededFrames);
    EXPECT_EQ(calls[1].seeds.at(0).visionBottomLeftOrigin, false);
    EXPECT_FLOAT_EQ(calls[1].seeds.at(0).y, 0.2f);  // the engine's own top-left rectangle
    if (c.engineDetects) {
      EXPECT_EQ(calls[10].seeds.at(0), detection);
    }
  }
}

// Background detections: every frame while nothing is tracked, every 8th frame of a tracking run.
TEST(FaceTrackerModelSeeds, VisionCadence) {
  ModelFixture f;
  f.detector->setRects({kVisionRect});
  f.build();
  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  f.feed();  // not tracking: a blocking detection seeds it, and one starts in the background
  EXPECT_EQ(f.detector->syncCount, 1);
  EXPECT_EQ(f.detector->asyncCount, 1);
  for (int i = 0; i < 16; ++i) f.feed();  // tracked frames 1..16
  EXPECT_EQ(f.detector->asyncCount, 3);
  EXPECT_EQ(f.detector->syncCount, 1);
  const auto calls = f.engine->calls();
  EXPECT_EQ(calls[0].seeds.at(0).visionBottomLeftOrigin, true);
  EXPECT_EQ(calls[1].seeds.at(0).visionBottomLeftOrigin, false);
}

// The pose seed stands in for Vision only while the settings permit it (Dudadu Zivode with hand and
// pose tracking) and the pose tracker keeps delivering poses; a seed it left behind, one too thin to
// use, or none at all gives the Face Link rules: a search of the frame and a background detection.
TEST(FaceTrackerModelSeeds, PoseSeedOnlyWhilePosesArrive) {
  const PoseFaceSeed seed{0.2f, 0.1f, 0.3f, 0.4f};
  struct Case {
    const char* name;
    const char* useMode;
    bool handTracking;
    bool deliversPoses;
    std::optional<PoseFaceSeed> seed;
    const char* source;
    int detections;  // synchronous and background each
  };
  const Case cases[] = {
      {"poses arriving", "avatarStudio", true, true, seed, "Pose", 0},
      {"a seed too thin", "avatarStudio", true, true, PoseFaceSeed{0.2f, 0.1f, 0.00005f, 0.4f}, "Vision", 1},
      {"poses arriving without a head", "avatarStudio", true, true, std::nullopt, "Vision", 1},
      {"a seed left behind", "avatarStudio", true, false, seed, "Vision", 1},
      {"hand tracking off", "avatarStudio", false, true, seed, "Vision", 1},
      {"Face Link", "faceLink", true, true, seed, "Vision", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f;
    f.detector->setRects({kVisionRect});
    f.build();
    f.preferences().useModeRaw.set(c.useMode);
    f.preferences().handTrackingEnabled.set(c.handTracking);
    f.preferences().poseTrackingEnabled.set(true);
    f.start();
    f.hands->deliversPoses = c.deliversPoses;
    f.hands->setPoseSeed(c.seed);
    f.engine->push(missStep());
    const auto s = f.feed();
    EXPECT_EQ(s.faceSource, c.source);
    ASSERT_EQ(f.engine->calls().back().seeds.size(), 1u);
    if (std::string(c.source) == "Pose") {
      EXPECT_FLOAT_EQ(f.engine->calls().back().seeds.at(0).y, 0.1f);
    }
    // The engine found no face at the seed: nothing is drawn there.
    EXPECT_TRUE(s.detectedFaces.empty());
    EXPECT_EQ(f.detector->syncCount, c.detections);
    EXPECT_EQ(f.detector->asyncCount, c.detections);
  }
}

// With hand and pose tracking switched on but no pose tracker on the machine, Dudadu Zivode seeds
// the engine and runs the detector frame for frame as Face Link does: a face that goes and comes
// back, a run long enough for the background cadence, another loss.
TEST(FaceTrackerModelSeeds, WithoutAPoseTrackerAvatarSeedsAsFaceLink) {
  struct Run {
    std::vector<std::string> sources;
    std::vector<std::vector<FaceCVADetectedFaceBox>> seeds;
    int sync = 0, async = 0;
  };
  auto run = [](const char* useMode) {
    ModelFixture f;
    f.handTracking = std::make_shared<UnavailableHandTracker>();
    f.detector->setRects({kVisionRect});
    f.build();
    f.preferences().useModeRaw.set(useMode);
    f.preferences().handTrackingEnabled.set(true);
    f.preferences().poseTrackingEnabled.set(true);
    f.start();
    Run result;
    auto frames = [&](int count, const testing::EngineStep& step) {
      for (int i = 0; i < count; ++i) {
        f.engine->push(step);
        result.sources.push_back(f.feed().faceSource);
      }
    };
    frames(2, missStep());
    frames(12, faceStep(trackedFace(0.4f)));
    frames(10, missStep());
    f.detector->setRects({});
    frames(3, missStep());
    f.detector->setRects({kVisionRect});
    frames(9, faceStep(trackedFace(0.6f)));
    for (const auto& call : f.engine->calls()) result.seeds.push_back(call.seeds);
    result.sync = f.detector->syncCount;
    result.async = f.detector->asyncCount;
    return result;
  };
  const Run faceLink = run("faceLink");
  const Run avatar = run("avatarStudio");
  EXPECT_GT(faceLink.sync, 0);
  EXPECT_GT(faceLink.async, faceLink.sync) << "background detections while tracking too";
  EXPECT_EQ(avatar.sources, faceLink.sources);
  EXPECT_EQ(avatar.seeds, faceLink.seeds);
  EXPECT_EQ(avatar.sync, faceLink.sync);
  EXPECT_EQ(avatar.async, faceLink.async);
  EXPECT_EQ(std::count(avatar.sources.begin(), avatar.sources.end(), "Pose"), 0);
}

TEST(FaceTrackerModelBridge, UnavailableEngineKeepsPublishingWaiting) {
  ModelFixture f;
  f.engine->bootstrapSucceeds = false;
  f.build();
  f.start();
  EXPECT_FALSE(f.model->bridgeReady.get());
  EXPECT_EQ(f.model->snapshot().status, "AppleCVA unavailable");
  EXPECT_EQ(f.model->snapshot().errorMessage, "engine library not found");
  const auto s = f.feed();
  EXPECT_EQ(s.status, "Waiting for AppleCVA");
  EXPECT_EQ(s.errorMessage, "engine library not found");
  EXPECT_EQ(s.blendshapes.size(), fallbackBlendshapeNames().size());
  EXPECT_TRUE(f.engine->calls().empty());
  EXPECT_FALSE(std::filesystem::exists(f.logDir / "timing.jsonl"));
  EXPECT_TRUE(std::filesystem::exists(f.logDir / "head.jsonl"));
}

// An engine the trust rule refused tracks nothing, and nothing on screen may look as if it did: no
// rate and no face box, although the Vision rectangles keep coming. The refusal is there to be said.
TEST(FaceTrackerModelBridge, ARefusedEngineShowsNoRateNoBoxAndNamesTheRefusal) {
  ModelFixture f;
  const files::RefusedFile refused{"/home/ada/kanvel/build/lib/kanvel/libkanvel-facekit.so",
                                   {files::LibraryRefusal::writableByOthers, {}, "/home/ada"}};
  f.engine->bootstrapSucceeds = false;
  f.engine->refused = refused;
  f.detector->setRects({kVisionRect});
  f.build();
  EXPECT_EQ(f.model->faceEngineRefusal(), std::nullopt) << "not known before the engine was tried";
  f.start();
  EXPECT_EQ(f.model->faceEngineRefusal(), refused);
  for (int i = 0; i < 5; ++i) {
    const auto s = f.feed();
    EXPECT_EQ(s.fps, 0.0) << i;
    EXPECT_TRUE(s.detectedFaces.empty()) << i;
    EXPECT_EQ(s.trackedFaceCount, 0) << i;
  }
}

// A model file that kept the engine from starting is the tracker's to tell, once the engine was
// tried, with the snapshot that says the engine is unavailable; a later start that works clears it.
TEST(FaceTrackerModelBridge, AnUnusableModelIsToldOnceTheEngineWasTried) {
  ModelFixture f;
  const FaceModelFailure failure{"/opt/kanvel/share/kanvel/models/face_blendshapes.onnx", FaceModelFailure::Problem::otherGraph, ""};
  f.engine->bootstrapSucceeds = false;
  f.engine->modelFailed = failure;
  f.build();
  std::vector<std::optional<FaceModelFailure>> announced;
  f.model->signalSnapshotChanged.connect([&](const TrackingSnapshot&) { announced.push_back(f.model->faceModelFailure()); });
  EXPECT_EQ(f.model->faceModelFailure(), std::nullopt) << "not known before the engine was tried";
  f.start();
  EXPECT_EQ(f.model->faceModelFailure(), failure);
  ASSERT_FALSE(announced.empty());
  EXPECT_EQ(announced.back(), failure) << "the snapshot change that announces it comes after it is set";
  EXPECT_EQ(f.model->snapshot().status, "AppleCVA unavailable");
  EXPECT_TRUE(f.model->engineFailed.get());

  f.engine->bootstrapSucceeds = true;
  f.start();
  EXPECT_EQ(f.model->faceModelFailure(), std::nullopt);
  EXPECT_FALSE(f.model->engineFailed.get());
}

TEST(FaceTrackerModelIntrinsics, FallbackCameraReachesEngineSnapshotAndBanner) {
  ModelFixture f;
  f.build();
  f.start();
  f.engine->push(missStep());
  const auto s = f.feed();
  const auto expected = IntrinsicsScheduler::defaultCamera(64, 48);
  EXPECT_EQ(s.cameraIntrinsicsSource, "fallback");
  EXPECT_FLOAT_EQ(s.cameraFx, expected.fx);
  EXPECT_FLOAT_EQ(s.cameraCy, expected.cy);
  EXPECT_EQ(s.cameraIntrinsicsWidth, 64);
  EXPECT_FLOAT_EQ(s.cameraFovYDegrees, expected.fovYDegrees());
  EXPECT_EQ(f.engine->calls().at(0).intrinsics, (FaceCVACameraIntrinsics{expected.fx, expected.fy, expected.cx, expected.cy}));
  EXPECT_TRUE(f.model->hasCameraIntrinsics());
  const auto document = f.model->makeCameraIntrinsicsExportDocument();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->source, "fallback");

  EXPECT_FALSE(f.model->isEstimatingIntrinsics.get());
  EXPECT_EQ(f.model->mogeBannerMessage.get(), L10n::t("moge.fallback"));
  ASSERT_EQ(f.clock->pendingCount(), 1u);
  EXPECT_DOUBLE_EQ((f.clock->nextDue() - f.clock->monotonicNow()).count(), 3.0);
  f.clock->advance(time::Seconds(3.0));
  EXPECT_EQ(f.model->mogeBannerMessage.get(), "");

  // Without a model a re-estimate request is answered at once with why there is none, and that
  // answer outlives the banner for views that open later.
  f.model->requestIntrinsicsReestimate();
  f.drain();
  EXPECT_FALSE(f.model->isEstimatingIntrinsics.get());
  EXPECT_EQ(f.model->mogeBannerMessage.get(), L10n::t("moge.unavailable"));
  EXPECT_EQ(f.model->intrinsicsOutcome.get(), L10n::t("moge.unavailable"));
  f.clock->advance(time::Seconds(3.0));
  EXPECT_EQ(f.model->mogeBannerMessage.get(), "");
  EXPECT_EQ(f.model->intrinsicsOutcome.get(), L10n::t("moge.unavailable"));
}

TEST(FaceTrackerModelLifecycle, PreferencesStopAndRestart) {
  ModelFixture f;
  f.build();
  struct Case {
    double setting, used;
  };
  for (const auto& c : {Case{45, 30}, Case{-2, 0}, Case{0.75, 0.75}, Case{std::nan(""), 30}}) {
    f.preferences().faceLossHoldSeconds.set(c.setting);
    f.model->applyTrackingPreferences(f.preferences());
    EXPECT_DOUBLE_EQ(f.model->faceLossHoldSeconds(), c.used) << c.setting;
  }
  f.preferences().faceLossHoldSeconds.set(5.0);

  struct FpsCase {
    double given, stored;
  };
  for (const auto& c : {FpsCase{1000, 240}, FpsCase{60, 60}, FpsCase{INFINITY, 0}, FpsCase{NAN, 0}, FpsCase{-3, 0}}) {
    f.model->updateVrmRenderFps(c.given);
    EXPECT_DOUBLE_EQ(f.model->vrmRenderFps.get(), c.stored) << c.given;
  }

  f.start();
  f.engine->push(faceStep(trackedFace(0.7f)));
  f.feed();
  f.engine->push(missStep());
  for (int i = 0; i < 3; ++i) f.feed();
  ASSERT_TRUE(f.model->snapshot().isHoldingLastFrame);

  f.model->updateVrmRenderFps(50);
  f.model->stop();
  f.drain();
  EXPECT_DOUBLE_EQ(f.model->vrmRenderFps.get(), 0);
  f.start();  // prepares the bridge again: its status replaces the frame's until the next frame
  EXPECT_EQ(f.model->snapshot().status, "AppleCVA ready (3 blendshapes)");
  // The hold state was cleared: a miss now counts from one again, though the snapshot still holds.
  const auto s = f.feed();
  EXPECT_TRUE(s.isHoldingLastFrame);
  EXPECT_EQ(s.status, "Holding last frame");
  // The seed survived the restart.
  EXPECT_EQ(f.engine->calls().back().seeds.size(), 1u);
}

// Without a landmarker library hands are never tracked: the hand snapshot stays empty and the
// settings views get a text that exists in both string tables.
TEST(FaceTrackerModelHands, UnavailableHandTrackingSeam) {
  ModelFixture f;
  f.build();
  f.start();
  EXPECT_FALSE(f.model->handTrackingAvailable());
  EXPECT_EQ(f.model->handSnapshot.get(), HandTrackingSnapshot{});
  const std::string text = f.model->handTrackingStatusText();
  EXPECT_TRUE(text.starts_with(L10n::t("facetracker.handTracking.unavailable") + "\n")) << text;
  EXPECT_NE(text.find("libmediapipe_c.so"), std::string::npos) << text;
  ASSERT_TRUE(f.model->handTrackingUnavailability());

  const std::filesystem::path strings = files::resourcesDirectory() / "strings";
  std::set<std::string> keys[2];
  int i = 0;
  for (const char* language : {"en", "ja"}) {
    std::ifstream in(strings / language / "facetracker.json");
    const auto table = nlohmann::json::parse(in);
    for (const auto& [key, value] : table.items()) {
      EXPECT_FALSE(value.get<std::string>().empty()) << language << " " << key;
      keys[i].insert(key);
    }
    ++i;
  }
  EXPECT_EQ(keys[0], keys[1]);
  for (const char* key : {"facetracker.handTracking.unavailable", "facetracker.handTracking.needs_library",
                          "facetracker.handTracking.searched_fmt", "facetracker.handTracking.unusable_fmt"}) {
    EXPECT_TRUE(keys[0].count(key)) << key;
  }
}

TEST(FaceTrackerModelOverlay, BoxesBecomeBottomLeftRectangles) {
  struct Case {
    FaceCVADetectedFaceBox box;
    float y;
  };
  const Case cases[] = {
      {{0.2f, 0.1f, 0.3f, 0.3f, 0.1f, 0, 0, 5, false}, 0.6f},
      {{0.2f, 0.1f, 0.3f, 0.3f, 0, 0, 0, -1, true}, 0.1f},
  };
  for (const auto& c : cases) {
    const auto rect = FaceTrackerModel::overlayRect(c.box);
    EXPECT_FLOAT_EQ(rect.y, c.y);
    EXPECT_FLOAT_EQ(rect.x, c.box.x);
    EXPECT_EQ(rect.detectorFaceID, c.box.detectorFaceID);
    EXPECT_FLOAT_EQ(rect.roll, c.box.roll);
  }
}

}  // namespace
}  // namespace kanvel

namespace kanvel {
namespace {

size_t timingSummaries(const std::string& log) {
  size_t count = 0;
  for (size_t at = log.find("timing avg"); at != std::string::npos; at = log.find("timing avg", at + 1)) ++count;
  return count;
}

// A timing summary a second filled the log of every session; it follows the user's diagnostics
// switch, also when it is flipped while tracking runs.
TEST(FaceTrackerModelLog, TheTimingSummaryFollowsTheDiagnosticsSwitch) {
  ModelFixture f;
  f.build();
  f.start();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 31; ++i) f.feed();
  EXPECT_EQ(timingSummaries(::testing::internal::GetCapturedStderr()), 0u);

  f.preferences().showDiagnostics.set(true);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 31; ++i) f.feed();
  EXPECT_EQ(timingSummaries(::testing::internal::GetCapturedStderr()), 1u);
}

}  // namespace
}  // namespace kanvel
