#include "tracking/facetracker/FaceSeedSelector.h"

#include <gtest/gtest.h>

#include <string>

namespace kanvel {
namespace {

FaceCVADetectedFaceBox box(float x) {
  FaceCVADetectedFaceBox b;
  b.x = x;
  b.width = b.height = 0.2f;
  return b;
}

FaceCVAFrameOutput trackedFace(float x) {
  FaceCVAFrameOutput output;
  FaceCVATrackedFaceResult face;
  face.valid = true;
  face.rectX = x;
  face.rectWidth = face.rectHeight = 0.25f;
  output.faces = {face};
  output.trackedFaceCount = 1;
  return output;
}

// A pose box is given only while it may stand in for the detector; without one the rules are
// Face Link's, search of the frame included.
TEST(FaceSeedSelector, ChoosesTheSeedByPreference) {
  struct Case {
    std::string name;
    bool tracking;
    std::optional<FaceCVADetectedFaceBox> detector, pose, search;
    FaceSource source;
    float x;  // of the chosen box; -1 for none
    bool searched;
  };
  const Case cases[] = {
      {"tracked face wins over everything", true, box(0.1f), box(0.2f), box(0.3f), FaceSource::faceKit, 0.5f, false},
      {"pose before detector", false, box(0.1f), box(0.2f), box(0.3f), FaceSource::pose, 0.2f, false},
      {"a pose box never searches", false, std::nullopt, box(0.2f), box(0.3f), FaceSource::pose, 0.2f, false},
      {"detector rectangle", false, box(0.1f), std::nullopt, box(0.3f), FaceSource::vision, 0.1f, false},
      {"search of this frame", false, std::nullopt, std::nullopt, box(0.3f), FaceSource::vision, 0.3f, true},
      {"nothing found", false, std::nullopt, std::nullopt, std::nullopt, FaceSource::none, -1, true},
  };
  for (const auto& c : cases) {
    FaceSeedSelector selector;
    if (c.tracking) selector.update(trackedFace(0.5f));
    ASSERT_EQ(selector.isTracking(), c.tracking) << c.name;
    bool searched = false;
    const auto choice = selector.choose({c.detector, c.pose}, [&] {
      searched = true;
      return c.search;
    });
    EXPECT_EQ(choice.source, c.source) << c.name;
    EXPECT_EQ(searched, c.searched) << c.name;
    if (c.x < 0) {
      EXPECT_TRUE(choice.seeds.empty()) << c.name;
    } else {
      ASSERT_EQ(choice.seeds.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(choice.seeds.front().x, c.x) << c.name;
    }
  }
}

TEST(FaceSeedSelector, AFaceMissedKeepsTheEngineSeedForSevenFramesThenDropsIt) {
  FaceSeedSelector selector;
  selector.update(trackedFace(0.4f));
  for (int miss = 1; miss <= FaceSeedSelector::kMissedFramesBeforeSeedDrop; ++miss) {
    selector.update(FaceCVAFrameOutput{});
    EXPECT_FALSE(selector.isTracking()) << miss;
    ASSERT_TRUE(selector.engineSeed().has_value()) << miss;
    // Off tracking with no other source, the engine's last seed is offered again.
    const auto choice = selector.choose({}, [] { return std::optional<FaceCVADetectedFaceBox>(); });
    EXPECT_EQ(choice.source, FaceSource::faceKit) << miss;
  }
  selector.update(std::nullopt);  // no answer at all is a miss too, but drops nothing by itself
  EXPECT_TRUE(selector.engineSeed().has_value());
  selector.update(FaceCVAFrameOutput{});
  EXPECT_FALSE(selector.engineSeed().has_value());
}

TEST(FaceSeedSelector, TheEnginesOwnDetectionSeedsTheNextFrameWithoutCountingAsTracked) {
  FaceSeedSelector selector;
  FaceCVAFrameOutput output;
  auto detected = box(0.6f);
  detected.visionBottomLeftOrigin = false;
  output.outputDetectedFaces = {detected};
  selector.update(output);
  EXPECT_FALSE(selector.isTracking());
  EXPECT_EQ(selector.engineSeed(), detected);
}

TEST(FaceSeedSelector, DetectorCadence) {
  const FaceSeedSelector::Sources none, withPose{std::nullopt, box(0.2f)};
  FaceSeedSelector selector;
  EXPECT_TRUE(selector.detectorDue(none)) << "every frame off tracking";
  EXPECT_FALSE(selector.detectorDue(withPose)) << "never while a pose box stands in";
  selector.update(trackedFace(0.5f));
  std::string pattern;
  for (int frame = 1; frame <= 16; ++frame) pattern += selector.detectorDue(none) ? 'x' : '.';
  EXPECT_EQ(pattern, ".......x.......x");
  selector.update(std::nullopt);  // lost: the cadence starts over
  EXPECT_TRUE(selector.detectorDue(none));
  selector.update(trackedFace(0.5f));
  EXPECT_FALSE(selector.detectorDue(none));
}

}  // namespace
}  // namespace kanvel
