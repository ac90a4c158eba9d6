#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "platform/mediapipe/GoldenReference.h"
#include "platform/mediapipe/RealLibrary.h"
#include "platform/time/FakeClock.h"
#include "tracking/hands/HandTracker.h"
#include "tracking/hands/MediaPipePoseService.h"

// The hand tracker with the built library and bundles, on real footage.
using namespace kanvel;
namespace footage = kanvel::mediapipe::testing;

namespace {

// The sample device's clip (the camera's stand-in when there is none), from Debian's opencv-doc.
constexpr const char* kSampleClip = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";

std::shared_ptr<platform::PixelBuffer> pixelBuffer(const footage::Frame& frame) {
  auto buffer = platform::PixelBuffer::create(platform::kPixelFormatBGRA, frame.width, frame.height);
  buffer->lock();
  const size_t row = static_cast<size_t>(frame.width) * 4;
  for (int y = 0; y < frame.height; ++y) {
    std::memcpy(buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0), frame.bgra.data() + y * row, row);
  }
  buffer->unlock();
  return buffer;
}

// Up to `count` frames of a clip, as ffmpeg decodes them into `folder`.
std::vector<std::filesystem::path> decodeClip(const std::filesystem::path& clip, const std::filesystem::path& folder,
                                              int count) {
  std::filesystem::create_directories(folder);
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + clip.string() + "' -frames:v " +
                              std::to_string(count) + " '" + (folder / "f%03d.png").string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::filesystem::path> frames;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.png", i);
    if (!std::filesystem::exists(folder / name)) break;
    frames.push_back(folder / name);
  }
  return frames;
}

// What the tracker published over a sequence of frames, beside what the pose landmarker alone finds
// on the same frames in the same order.
struct Tally {
  int frames = 0;
  int withHand = 0;
  int withTwoHands = 0;
  int posesFound = 0;      // frames on which the pose landmarker finds a whole pose
  int posesPublished = 0;  // frames whose snapshot carries a tracked pose
  int posesFoundButNotPublished = 0;
  int firstHand = 0;           // the first frame with a hand (counted from 1), 0 for none
  int missedSinceFirstHand = 0;
};

class TrackerRun {
 public:
  explicit TrackerRun(const std::filesystem::path& folder)
      : poseService_(footage::sharedRealLibrary(), std::make_shared<BGRAPixelBufferConverter>(), resources()) {
    HandTracker::Dependencies d;
    d.library = footage::sharedRealLibrary();
    d.resourcesDirectory = resources();
    d.timingLogPath = folder / "hand-timing.jsonl";
    d.report = [](std::string_view line) { ADD_FAILURE() << line; };
    tracker_ = HandTracker::create(std::move(d), clock_);
    tracker_->setPublisher([this](const HandTrackingSnapshot& snapshot) {
      std::lock_guard lock(mutex_);
      last_ = snapshot;
    });
    tracker_->setEnabled(true);
    tracker_->processQueue().sync([] {});
  }

  // Offers one frame and waits for its snapshot; the clock moves on by `step`.
  void offer(const footage::Frame& frame, double step) {
    const auto buffer = pixelBuffer(frame);
    auto alone = poseService_.process(*buffer, nullptr);
    ASSERT_TRUE(alone) << describeFailure(alone.error());
    const bool found = !alone->poses.empty() && alone->poses.front().normalized.size() >= 33;
    tracker_->enqueue(buffer);
    tracker_->processQueue().sync([] {});
    std::lock_guard lock(mutex_);
    ++tally.frames;
    tally.withHand += last_.hands.empty() ? 0 : 1;
    tally.withTwoHands += last_.hands.size() == 2 ? 1 : 0;
    if (tally.firstHand == 0 && !last_.hands.empty()) tally.firstHand = tally.frames;
    tally.missedSinceFirstHand += tally.firstHand != 0 && last_.hands.empty() ? 1 : 0;
    tally.posesFound += found ? 1 : 0;
    tally.posesPublished += last_.pose.tracked ? 1 : 0;
    tally.posesFoundButNotPublished += found && !last_.pose.tracked ? 1 : 0;
    clock_.advance(time::Seconds(step));
  }

  Tally tally;

 private:
  static std::filesystem::path resources() {
    return std::filesystem::path(KANVEL_MEDIAPIPE_BUNDLE_DIR).parent_path();
  }

  time::FakeClock clock_;
  MediaPipePoseService poseService_;
  std::shared_ptr<HandTracker> tracker_;
  std::mutex mutex_;
  HandTrackingSnapshot last_;
};

class HandTrackerFootageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("hand-footage-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  Tally runFiles(const std::vector<std::filesystem::path>& files, double step) {
    TrackerRun run(folder);
    for (const auto& file : files) {
      const auto frame = footage::loadImage(file);
      EXPECT_GT(frame.width, 0) << file;
      if (frame.width == 0) break;
      run.offer(frame, step);
    }
    return run.tally;
  }

  std::filesystem::path folder;
};

std::string describe(const Tally& t) {
  return std::to_string(t.frames) + " frames: a hand on " + std::to_string(t.withHand) + ", two on " +
         std::to_string(t.withTwoHands) + " (the first on frame " +
         std::to_string(t.firstHand) + ", missed on " + std::to_string(t.missedSinceFirstHand) +
         " after it), a pose found on " +
         std::to_string(t.posesFound) + ", published on " + std::to_string(t.posesPublished) + ", found and withheld on " +
         std::to_string(t.posesFoundButNotPublished);
}

}  // namespace

// A close-up of an open hand, no head in view: for most of the clip the pose model finds a figure on
// or off the palm, whose unseen wrists would account for both sides. The hand is shown from its third
// sighting and then on every frame to the end, and hardly any of those figures is taken for a person.
TEST_F(HandTrackerFootageTest, FindsTheHandThePoseModelPutsAPersonOn) {
  std::string problem;
  const auto frames = footage::decodeReferenceClip(folder / "clip", problem);
  ASSERT_FALSE(frames.empty()) << problem;
  const Tally t = runFiles(frames, 0.04);
  std::cout << "hand_test_video: " << describe(t) << "\n";
  ASSERT_GT(t.firstHand, 0) << describe(t);
  EXPECT_LE(t.firstHand, 5) << describe(t);
  EXPECT_EQ(t.missedSinceFirstHand, 0) << describe(t);
  EXPECT_LE(t.posesPublished, t.frames / 50) << describe(t);
  EXPECT_LE(t.withTwoHands, t.frames / 50) << describe(t);
}

// Real people: every pose the landmarker finds reaches the snapshot, hands and all.
TEST_F(HandTrackerFootageTest, KeepsEveryPoseOfARealPerson) {
  struct Case {
    std::string name;
    std::vector<std::filesystem::path> files;
    double step;
    bool handsInView;
  };
  const auto still = [](const char* name) {
    return std::vector<std::filesystem::path>(12, footage::footageFolder() / name);
  };
  std::vector<Case> cases = {
      {"business-person.png", still("business-person.png"), 1.0 / 30, true},
      {"pose_test_image.jpg", still("pose_test_image.jpg"), 1.0 / 30, true},
      {"person-raised-hand.mp4",
       decodeClip(footage::footageFolder() / "person-raised-hand.mp4", folder / "raised", 150), 1.0 / 30, true},
  };
  if (std::filesystem::exists(kSampleClip)) {
    cases.push_back({"the sample clip", decodeClip(kSampleClip, folder / "sample", 150), 1.0 / 30, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.files.empty());
    const Tally t = runFiles(c.files, c.step);
    std::cout << c.name << ": " << describe(t) << "\n";
    EXPECT_GT(t.posesFound, 0) << describe(t);
    EXPECT_EQ(t.posesFoundButNotPublished, 0) << describe(t);
    if (c.handsInView) {
      EXPECT_GT(t.withHand, 0) << describe(t);
    }
  }
}

namespace {

// What the tracker publishes on each frame of a clip, frame after frame as a camera would give them.
std::vector<HandTrackingSnapshot> publishedOn(const std::vector<std::filesystem::path>& files,
                                              const std::filesystem::path& folder, double step) {
  time::FakeClock clock;
  HandTracker::Dependencies d;
  d.library = footage::sharedRealLibrary();
  d.resourcesDirectory = std::filesystem::path(KANVEL_MEDIAPIPE_BUNDLE_DIR).parent_path();
  d.timingLogPath = folder / "hand-timing.jsonl";
  d.report = [](std::string_view line) { ADD_FAILURE() << line; };
  auto tracker = HandTracker::create(std::move(d), clock);
  std::mutex mutex;
  HandTrackingSnapshot last;
  tracker->setPublisher([&](const HandTrackingSnapshot& snapshot) {
    std::lock_guard lock(mutex);
    last = snapshot;
  });
  tracker->setEnabled(true);
  std::vector<HandTrackingSnapshot> published;
  for (const auto& file : files) {
    tracker->enqueue(pixelBuffer(footage::loadImage(file)));
    tracker->processQueue().sync([] {});
    clock.advance(time::Seconds(step));
    std::lock_guard lock(mutex);
    published.push_back(last);
  }
  tracker->finish();
  return published;
}

struct Point2 {
  float x = 0, y = 0;
};

Point2 wristOf(const HandTrackingSnapshot::Hand& hand) { return {hand.xyz[0].x / 224, hand.xyz[0].y / 224}; }
Point2 wristOf(const footage::GoldenHand& hand) { return {hand.landmarks[0].x, hand.landmarks[0].y}; }
float apart(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// MediaPipe's own hands on a frame, each once (it can count one hand twice), with the performer's side:
// its labels name the hands as a mirror shows them, and the footage is not mirrored.
struct ReferenceHand {
  Point2 wrist;
  bool right = false;
};
std::vector<ReferenceHand> referenceHands(const footage::GoldenFrame& frame) {
  std::vector<ReferenceHand> hands;
  for (const auto& hand : frame.hands) {
    const ReferenceHand h{wristOf(hand), hand.label == "Left"};
    const bool counted = std::any_of(hands.begin(), hands.end(), [&](const auto& o) { return apart(o.wrist, h.wrist) < 0.05f; });
    if (!counted) hands.push_back(h);
  }
  return hands;
}

// How the published hands compare with MediaPipe's on each frame.
struct Agreement {
  int referenceHands = 0, covered = 0, coveredAsLost = 0, onItsSide = 0;
  int performersLeft = 0, performersLeftCovered = 0;
  int bothSidesOneHand = 0;
  int handsWhereThereIsNone = 0;
  std::string text() const {
    return "MediaPipe holds " + std::to_string(referenceHands) + " hand-frames; " + std::to_string(covered) +
           " published (" + std::to_string(100.0 * covered / std::max(referenceHands, 1)) + " %, " +
           std::to_string(coveredAsLost) + " of them held as maybe lost), " +
           std::to_string(onItsSide) + " of them on the performer's side; her left hand " +
           std::to_string(performersLeftCovered) + " of " + std::to_string(performersLeft) + "; one hand on both sides " +
           std::to_string(bothSidesOneHand) + "; hands found where MediaPipe sees neither a hand nor a wrist " +
           std::to_string(handsWhereThereIsNone);
  }
};

// Where MediaPipe's pose sees a wrist in the picture: a hand there is a hand, even on the frames on
// which MediaPipe's hand tracker does not find it (her clasped hands).
std::vector<Point2> referenceWrists(const footage::GoldenFrame& pose) {
  std::vector<Point2> wrists;
  if (!pose.pose) return wrists;
  for (const size_t index : {15u, 16u}) {
    const auto& p = (*pose.pose)[index];
    if (p.visibility >= 0.5f && p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1) wrists.push_back({p.x, p.y});
  }
  return wrists;
}

Agreement compare(const std::vector<HandTrackingSnapshot>& published, const std::vector<footage::GoldenFrame>& golden,
                  const std::vector<footage::GoldenFrame>& goldenPoses) {
  constexpr float kSameWrist = 0.08f;
  Agreement a;
  for (size_t i = 0; i < published.size() && i < golden.size(); ++i) {
    const auto reference = referenceHands(golden[i]);
    const auto wrists = i < goldenPoses.size() ? referenceWrists(goldenPoses[i]) : std::vector<Point2>{};
    const auto& hands = published[i].hands;
    for (const auto& r : reference) {
      ++a.referenceHands;
      a.performersLeft += r.right ? 0 : 1;
      const auto match = std::find_if(hands.begin(), hands.end(), [&](const auto& h) { return apart(wristOf(h), r.wrist) < kSameWrist; });
      if (match == hands.end()) continue;
      ++a.covered;
      a.coveredAsLost += (match->isRightHand ? published[i].rightMaybeLost : published[i].leftMaybeLost) ? 1 : 0;
      a.performersLeftCovered += r.right ? 0 : 1;
      a.onItsSide += match->isRightHand == r.right ? 1 : 0;
    }
    if (hands.size() == 2 && apart(wristOf(hands[0]), wristOf(hands[1])) < 0.05f) ++a.bothSidesOneHand;
    for (const auto& h : hands) {
      // A hand held for a moment after it was lost (it left the picture) is told as such, not found.
      if (h.isRightHand ? published[i].rightMaybeLost : published[i].leftMaybeLost) continue;
      const bool real = std::any_of(reference.begin(), reference.end(), [&](const auto& r) { return apart(wristOf(h), r.wrist) < kSameWrist; }) ||
                        std::any_of(wrists.begin(), wrists.end(), [&](const auto& w) { return apart(wristOf(h), w) < 0.15f; });
      a.handsWhereThereIsNone += real ? 0 : 1;
    }
  }
  return a;
}

// The selfie clip's frames with MediaPipe's own hands and poses on each of them.
struct SelfieReference {
  std::vector<std::filesystem::path> frames;
  std::vector<footage::GoldenFrame> hands, poses;
};
void loadSelfie(const std::filesystem::path& folder, SelfieReference& out) {
  std::string problem;
  out.frames = footage::decodeReferenceClip(folder / "selfie", problem, footage::kSelfieWebcam);
  ASSERT_FALSE(out.frames.empty()) << problem;
  out.hands = footage::readGolden(footage::footageFolder() / "golden" / "ref_hands_selfie.json");
  out.poses = footage::readGolden(footage::footageFolder() / "golden" / "ref_pose_selfie.json");
  ASSERT_EQ(out.hands.size(), out.frames.size());
}

}  // namespace

// A woman before a webcam, her left hand before her chest and mostly cut off by the bottom edge, where
// the pose calls its wrist unsure; her right hand comes into view now and then. Every hand MediaPipe
// finds is published, but for the three frames a new hand takes to be shown, on its own side, never
// as both hands, and no hand is made where MediaPipe sees neither a hand nor a wrist.
TEST_F(HandTrackerFootageTest, FollowsEveryHandMediaPipeFindsOnASelfieClipOnItsOwnSide) {
  SelfieReference selfie;
  ASSERT_NO_FATAL_FAILURE(loadSelfie(folder, selfie));
  const auto& [frames, golden, goldenPoses] = selfie;
  const auto a = compare(publishedOn(frames, folder, 0.04), golden, goldenPoses);
  std::cout << "selfie_webcam: " << a.text() << "\n";
  EXPECT_GE(a.covered, 0.95 * a.referenceHands) << a.text();
  EXPECT_GE(a.performersLeftCovered, 0.95 * a.performersLeft) << a.text();
  EXPECT_GE(a.onItsSide, 0.98 * a.covered) << a.text();
  EXPECT_EQ(a.bothSidesOneHand, 0) << a.text();
  EXPECT_LE(a.handsWhereThereIsNone, frames.size() / 50) << a.text();
}

// The same clip joined part-way, as a camera is when the performer starts the application in the
// middle of a gesture: whatever the first frame, the first hand found keeps the side it is on. (From
// the 90th frame on, her right hand at the lower edge was once taken by her left side, and her left
// hand, found next, was given the right and followed there to the end.)
TEST_F(HandTrackerFootageTest, JoinedPartWayASelfieClipsHandsAreOnTheirOwnSides) {
  SelfieReference selfie;
  ASSERT_NO_FATAL_FAILURE(loadSelfie(folder, selfie));
  const auto& [frames, golden, goldenPoses] = selfie;
  for (const size_t start : {45u, 90u, 135u, 180u}) {
    SCOPED_TRACE("from frame " + std::to_string(start));
    const auto from = [start](const auto& all) { return std::vector(all.begin() + static_cast<std::ptrdiff_t>(start), all.end()); };
    const auto a = compare(publishedOn(from(frames), folder, 0.04), from(golden), from(goldenPoses));
    std::cout << "selfie_webcam from frame " << start << ": " << a.text() << "\n";
    EXPECT_GE(a.covered, a.referenceHands / 2) << a.text();
    EXPECT_GE(a.onItsSide, 0.98 * a.covered) << a.text();
    EXPECT_EQ(a.bothSidesOneHand, 0) << a.text();
  }
}

namespace {

float shouldersMoved(const PoseTrackingSnapshot& a, const PoseTrackingSnapshot& b) {
  if (!a.tracked || !b.tracked) return 0;
  float moved = 0;
  for (const size_t i : {size_t{11}, size_t{12}}) {
    moved += std::hypot(a.normalized[i].x - b.normalized[i].x, a.normalized[i].y - b.normalized[i].y) / 2;
  }
  return moved;
}

}  // namespace

// The sample clip cuts between shots: from the woman holding her glass to the man, and back. A hand
// of the shot before is no hand of the next: none is published there in the half second after a cut
// (the woman's glass hand was held on over both cuts to the man, at her glass's place, on his shot's
// foreground shoulder and in the dark; followed on, the landmark model can find a "hand" in whatever
// took its place, and the avatar's arm reached out to it).
TEST_F(HandTrackerFootageTest, TheSampleClipsCutsLeaveNoHandOfTheShotBefore) {
  if (!std::filesystem::exists(kSampleClip)) GTEST_SKIP() << "no sample clip";
  const auto files = decodeClip(kSampleClip, folder / "sample", 270);
  ASSERT_FALSE(files.empty());
  const auto published = publishedOn(files, folder, 1.0 / 24);
  int cuts = 0, heldOver = 0;
  for (size_t i = 1; i < published.size(); ++i) {
    if (shouldersMoved(published[i - 1].pose, published[i].pose) < 0.15f) continue;
    ++cuts;
    for (size_t k = i; k < std::min(published.size(), i + 12); ++k) {
      for (const auto& hand : published[k].hands) {
        const bool before = std::any_of(published[i - 1].hands.begin(), published[i - 1].hands.end(),
                                        [&](const auto& h) { return apart(wristOf(h), wristOf(hand)) < 0.05f; });
        heldOver += before ? 1 : 0;
      }
    }
  }
  std::cout << "the sample clip: " << cuts << " cuts, " << heldOver << " hands of the shot before published after them\n";
  EXPECT_GE(cuts, 2);
  EXPECT_EQ(heldOver, 0);
}
