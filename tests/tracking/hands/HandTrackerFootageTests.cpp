#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>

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
  return std::to_string(t.frames) + " frames: a hand on " + std::to_string(t.withHand) + " (the first on frame " +
         std::to_string(t.firstHand) + ", missed on " + std::to_string(t.missedSinceFirstHand) +
         " after it), a pose found on " +
         std::to_string(t.posesFound) + ", published on " + std::to_string(t.posesPublished) + ", found and withheld on " +
         std::to_string(t.posesFoundButNotPublished);
}

}  // namespace

// A close-up of an open hand, no head in view: for most of the clip the pose model finds a small
// person on or beside the palm, whose unseen wrists would account for both sides. The hand is taken up
// once its wrist is on its own side of the picture (frame 45, shown from the third sighting) and is
// then shown on every frame to the end.
TEST_F(HandTrackerFootageTest, FindsTheHandThePoseModelPutsAPersonOn) {
  std::string problem;
  const auto frames = footage::decodeReferenceClip(folder / "clip", problem);
  ASSERT_FALSE(frames.empty()) << problem;
  const Tally t = runFiles(frames, 0.04);
  std::cout << "hand_test_video: " << describe(t) << "\n";
  ASSERT_GT(t.firstHand, 0) << describe(t);
  EXPECT_LE(t.firstHand, 52) << describe(t);
  EXPECT_EQ(t.missedSinceFirstHand, 0) << describe(t);
  EXPECT_GT(t.posesFoundButNotPublished, 100) << describe(t);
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
