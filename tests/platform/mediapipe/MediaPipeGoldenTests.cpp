// The built library against MediaPipe's own output on the same pixels, through its C entry points:
// the clip tracked frame by frame as a camera's frames are, and each still found afresh.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "Footage.h"
#include "GoldenReference.h"
#include "GoldenScore.h"
#include "RealLibrary.h"
#include "support/TempDir.h"

namespace kanvel::mediapipe::testing {
namespace {

const char* const kStills[] = {"pose_test_image.jpg", "business-person.png", "thumbs-up.png", "hand_test_image.jpg"};

struct DecodedClip {
  std::vector<std::filesystem::path> frames;
  std::string problem;
};

const DecodedClip& referenceClip() {
  static kanvel::testing::TempDir folder;
  static const DecodedClip clip = [] {
    DecodedClip c;
    c.frames = decodeReferenceClip(folder.path(), c.problem);
    return c;
  }();
  return clip;
}

const GoldenFrame* goldenFor(const std::vector<GoldenFrame>& golden, const std::string& name) {
  for (const auto& g : golden) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

void expectHandsMatch(const HandScore& score) {
  EXPECT_GE(score.found, 0.95 * score.reference) << score.summary();
  EXPECT_LE(score.extra, 0.05 * score.reference) << score.summary();
  EXPECT_LE(percentile(score.errors, 0.5), 2.5) << score.summary();
  EXPECT_LE(percentile(score.errors, 0.95), 8.0) << score.summary();
  EXPECT_EQ(score.sameHandedness, score.found) << score.summary();
}

TEST(MediaPipeGolden, TheClipDecodesToTheReferencePixels) {
  const auto& clip = referenceClip();
  ASSERT_TRUE(clip.problem.empty()) << clip.problem;
  EXPECT_EQ(clip.frames.size(), 202u);
}

// The clip tracked as a camera's frames are, one frame every 40 ms.
const HandScore& trackedClipHands() {
  static const HandScore score = [] {
    HandScore s;
    const auto& clip = referenceClip();
    if (!clip.problem.empty()) return s;
    const auto golden = readGolden(footageFolder() / "golden" / "ref_hands_video.json");
    const std::string bundle = handBundle().string();
    CLandmarker landmarker(CLandmarker::Kind::hand, defaultOptions(bundle, 2));
    if (!landmarker.created()) return s;
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
      const auto hands = landmarker.detectHands(loadImage(clip.frames[i]), static_cast<std::int64_t>(i + 1) * 40);
      const auto* reference = goldenFor(golden, clip.frames[i].filename().string());
      if (hands && reference != nullptr) s.add(*reference, *hands);
    }
    std::cout << "hand_test_video.mp4 tracked: " << s.summary() << "\n";
    return s;
  }();
  return score;
}

TEST(MediaPipeGolden, HandsTrackedThroughTheClipAreMediaPipes) {
  ASSERT_TRUE(referenceClip().problem.empty()) << referenceClip().problem;
  const auto& score = trackedClipHands();
  EXPECT_EQ(score.reference, 202) << "one hand in every frame";
  expectHandsMatch(score);
}

// MediaPipe's reference for the stills was not made on each still afresh: its hand graph carried the
// previous still's hands into the next one. Run that way (one landmarker over the stills in the
// reference's order, keeping its rectangles across the change of size), this library finds no hand
// on thumbs-up.png either: its palm detector never runs there, because the two hands of
// business-person.png are still being followed. The reference's third hand on business-person.png is
// its first hand found again, where the rectangle carried over from pose_test_image.jpg's hand lies;
// MediaPipe's legacy graph reports such a hand, the Tasks landmarker this library follows keeps at
// most two. Found afresh, as the library does on a frame of a new size, each still gives what is
// really there.
struct StillCase {
  const char* still;
  int found;  // of MediaPipe's hands
  int extra;  // hands MediaPipe's reference does not have
};

const StillCase kStillCases[] = {
    {"pose_test_image.jpg", 1, 0},
    {"business-person.png", 2, 0},  // the reference's third hand is the carried-over one
    {"thumbs-up.png", 0, 1},        // the thumbs-up the reference never looked for
    {"hand_test_image.jpg", 1, 0},
};

TEST(MediaPipeGolden, HandsFoundAfreshOnEachStillAreMediaPipes) {
  const auto golden = readGolden(footageFolder() / "golden" / "ref_hands_stills.json");
  const std::string bundle = handBundle().string();
  HandScore stills;
  for (const auto& c : kStillCases) {
    CLandmarker landmarker(CLandmarker::Kind::hand, defaultOptions(bundle, 2));
    ASSERT_TRUE(landmarker.created()) << landmarker.createFailure().text;
    const Frame frame = loadImage(footageFolder() / c.still);
    ASSERT_GT(frame.width, 0) << c.still;
    const auto hands = landmarker.detectHands(frame, 40);
    ASSERT_TRUE(hands) << c.still << ": " << landmarker.failure().text;
    const auto* reference = goldenFor(golden, c.still);
    ASSERT_NE(reference, nullptr) << c.still;
    HandScore one;
    one.add(*reference, *hands);
    stills.add(*reference, *hands);
    std::cout << c.still << ": " << one.summary() << "\n";
    EXPECT_EQ(one.found, c.found) << c.still << ": " << one.summary();
    EXPECT_EQ(one.extra, c.extra) << c.still << ": " << one.summary();
  }
  std::cout << "stills together: " << stills.summary() << "\n";
  EXPECT_LE(percentile(stills.errors, 0.5), 2.5) << stills.summary();
  EXPECT_LE(percentile(stills.errors, 0.95), 8.0) << stills.summary();
  EXPECT_EQ(stills.sameHandedness, stills.found) << stills.summary();

  // The clip and the stills together, as the bars for found and extra hands are set.
  HandScore all = trackedClipHands();
  all.reference += stills.reference, all.found += stills.found, all.extra += stills.extra;
  all.sameHandedness += stills.sameHandedness;
  all.errors.insert(all.errors.end(), stills.errors.begin(), stills.errors.end());
  std::cout << "clip and stills together: " << all.summary() << "\n";
  expectHandsMatch(all);
}

// The pose tracked through the clip: the picture holds a torso and an arm but no head, so the pose
// model guesses where the rest of the body is, and where a guess is good enough to be kept (its
// presence just above 0.5 or just below) decides where a track starts. MediaPipe's own track starts
// afresh eleven times in the clip; from each start its smoothing carries that start's rectangle on
// for seconds. So the pose is scored twice: tracked through the whole clip, it must be found where
// MediaPipe finds one; started afresh wherever MediaPipe's own track starts, its landmarks must be
// MediaPipe's.
TEST(MediaPipeGolden, ThePoseTrackedThroughTheClipIsMediaPipes) {
  const auto& clip = referenceClip();
  ASSERT_TRUE(clip.problem.empty()) << clip.problem;
  const std::string bundle = poseBundle().string();
  const auto golden = readGolden(footageFolder() / "golden" / "ref_pose_video.json");
  ASSERT_EQ(golden.size(), clip.frames.size());

  PoseScore continuous;
  {
    CLandmarker landmarker(CLandmarker::Kind::pose, defaultOptions(bundle, 1));
    ASSERT_TRUE(landmarker.created()) << landmarker.createFailure().text;
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
      const auto poses = landmarker.detectPoses(loadImage(clip.frames[i]), static_cast<std::int64_t>(i + 1) * 40);
      ASSERT_TRUE(poses) << clip.frames[i] << ": " << landmarker.failure().text;
      continuous.add(golden[i], *poses);
    }
  }
  std::cout << "hand_test_video.mp4 tracked through: " << continuous.summary() << "\n";
  EXPECT_GE(continuous.found, 0.95 * continuous.reference) << continuous.summary();

  PoseScore restarted;
  std::unique_ptr<CLandmarker> landmarker;
  for (std::size_t i = 0; i < clip.frames.size(); ++i) {
    if (!golden[i].pose) {
      landmarker.reset();
      continue;
    }
    if (!landmarker) landmarker = std::make_unique<CLandmarker>(CLandmarker::Kind::pose, defaultOptions(bundle, 1));
    const auto poses = landmarker->detectPoses(loadImage(clip.frames[i]), static_cast<std::int64_t>(i + 1) * 40);
    ASSERT_TRUE(poses) << clip.frames[i] << ": " << landmarker->failure().text;
    restarted.add(golden[i], *poses);
  }
  std::cout << "hand_test_video.mp4 started where MediaPipe's track starts: " << restarted.summary() << "\n";
  EXPECT_LE(percentile(restarted.errors, 0.5), 10.0) << restarted.summary();
}

// The full-body still, found afresh. MediaPipe's reference for the other three stills carried its
// pose over from the still before: it has a pose on two hands close up and on an arm on black, where
// a fresh search finds no one (the pose detector's best score on the arm is 0.32; on the two hands
// it is 0.60, and the landmark model's presence there stays below 0.5). Those are reported, and only
// business-person.png's person is required to be found.
TEST(MediaPipeGolden, ThePoseFoundAfreshOnTheStillsIsMediaPipes) {
  const std::string bundle = poseBundle().string();
  const auto golden = readGolden(footageFolder() / "golden" / "ref_pose_stills.json");
  for (const char* still : kStills) {
    CLandmarker landmarker(CLandmarker::Kind::pose, defaultOptions(bundle, 1));
    ASSERT_TRUE(landmarker.created()) << landmarker.createFailure().text;
    const auto poses = landmarker.detectPoses(loadImage(footageFolder() / still), 40);
    ASSERT_TRUE(poses) << still << ": " << landmarker.failure().text;
    PoseScore one;
    one.add(*goldenFor(golden, still), *poses);
    std::cout << still << ": " << one.summary() << "\n";
    if (std::string(still) == "pose_test_image.jpg") {
      EXPECT_EQ(one.found, 1) << one.summary();
      EXPECT_LE(percentile(one.errors, 0.5), 10.0) << one.summary();
    }
    if (std::string(still) == "business-person.png") {
      EXPECT_EQ(one.found, 1) << one.summary();
    }
  }
}

}  // namespace
}  // namespace kanvel::mediapipe::testing
