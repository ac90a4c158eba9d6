#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "HandFixtures.h"
#include "tracking/hands/PosePlausibility.h"

using namespace kanvel;
using nlohmann::json;
namespace plausibility = kanvel::pose_plausibility;

namespace {

using Hand = HandTrackingSnapshot::Hand;

// MediaPipe's own output on the shared footage (tests/data/footage/golden).
json golden(const char* name) {
  const char* data = std::getenv("KANVEL_TEST_DATA_DIR");
  if (data == nullptr) throw std::runtime_error("KANVEL_TEST_DATA_DIR is not set (ctest sets it)");
  const auto file = std::filesystem::path(data) / "footage" / "golden" / name;
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return json::parse(in);
}

std::optional<PoseTrackingSnapshot> goldenPose(const json& frame) {
  const auto& result = frame["result"];
  if (result.is_null() || result["landmarks"].is_null()) return std::nullopt;
  PoseTrackingSnapshot pose;
  for (const auto& p : result["landmarks"]) {
    pose.normalized.push_back({p[0].get<float>(), p[1].get<float>(), p[2].get<float>()});
    pose.world.push_back({});
    pose.visibility.push_back(p[3].get<float>());
  }
  pose.tracked = true;
  return pose;
}

std::vector<Hand> goldenHands(const json& frame) {
  std::vector<Hand> hands;
  const auto& result = frame["result"];
  if (result.is_null() || result["hands"].is_null()) return hands;
  for (const auto& found : result["hands"]) {
    Hand hand;
    for (const auto& p : found["landmarks"]) hand.xyz.push_back({p[0].get<float>() * 224, p[1].get<float>() * 224, 0});
    hands.push_back(std::move(hand));
  }
  return hands;
}

const json& frameNamed(const json& reference, const std::string& name) {
  for (const auto& frame : reference["frames"]) {
    if (frame["frame"] == name) return frame;
  }
  throw std::runtime_error("no frame " + name);
}

}  // namespace

// From 1.6 s on (frame 39) the pose model finds a small person on or beside the open palm of
// hand_test_video, which shows no head at all; the tracker holds the hand it found the frame before.
TEST(PosePlausibility, RefusesThePersonOnThePalmOfTheHandClip) {
  const json poses = golden("ref_pose_video.json"), hands = golden("ref_hands_video.json");
  const auto& poseFrames = poses["frames"];
  const auto& handFrames = hands["frames"];
  ASSERT_EQ(poseFrames.size(), handFrames.size());
  int judged = 0;
  for (size_t i = 39; i < poseFrames.size(); ++i) {
    const auto pose = goldenPose(poseFrames[i]);
    if (!pose) continue;
    const auto held = goldenHands(handFrames[i - 1]);
    ASSERT_FALSE(held.empty()) << "frame " << i - 1;
    ++judged;
    EXPECT_FALSE(plausibility::fitsHands(*pose, held, 640, 360))
        << "frame " << i << ": shoulders " << *plausibility::shoulderWidthPixels(*pose, 640, 360) << " px, hand "
        << plausibility::handSpanPixels(held.front(), 640, 360) << " px";
  }
  EXPECT_GT(judged, 140);
}

// Each still on its own, with the hands MediaPipe finds on it.
TEST(PosePlausibility, KeepsRealPeopleAndRefusesThePersonOnTwoHands) {
  const json poses = golden("ref_pose_stills.json"), hands = golden("ref_hands_stills.json");
  struct Case {
    const char* still;
    bool fits;
  };
  for (const auto& c : {Case{"business-person.png", true}, Case{"pose_test_image.jpg", true},
                        Case{"hand_test_image.jpg", false}}) {
    SCOPED_TRACE(c.still);
    const auto& poseFrame = frameNamed(poses, c.still);
    const auto pose = goldenPose(poseFrame);
    ASSERT_TRUE(pose);
    const auto found = goldenHands(frameNamed(hands, c.still));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(plausibility::fitsHands(*pose, found, poseFrame["width"], poseFrame["height"]), c.fits);
  }
}

TEST(PosePlausibility, MeasuresInPixelsAndTakesWhatItCannotMeasure) {
  const auto shoulders = [](float width) {
    return hand_fixtures::pose({{11, 0.5f - width / 2, 0.5f, 1}, {12, 0.5f + width / 2, 0.5f, 1}});
  };
  // A hand 0.05 wide and `height` tall, in normalised units.
  const auto hand = [](float height) {
    Hand h;
    for (int i = 0; i < 21; ++i) h.xyz.push_back({(0.3f + 0.05f * (i % 2)) * 224, (0.25f + height * (i % 3) / 2) * 224, 0});
    return h;
  };
  auto noShoulders = shoulders(0.1f);
  noShoulders.normalized[12].x = NAN;
  Hand cutShort = hand(0.6f);
  cutShort.xyz.resize(20);
  struct Case {
    const char* what;
    PoseTrackingSnapshot pose;
    std::vector<Hand> hands;
    int64_t width, height;
    bool fits;
  };
  const Case cases[] = {
      // 0.2 of 1280 px (256 px) against 0.6 of 360 px (216 px): the shoulders are the wider.
      {"a wide frame", shoulders(0.2f), {hand(0.6f)}, 1280, 360, true},
      {"a square frame", shoulders(0.2f), {hand(0.6f)}, 640, 640, false},
      {"three quarters of the hand exactly", shoulders(0.375f), {hand(0.5f)}, 640, 640, true},
      {"either hand may refuse it", shoulders(0.2f), {hand(0.1f), hand(0.6f)}, 640, 640, false},
      {"no hand to measure by", shoulders(0.02f), {}, 640, 640, true},
      {"a shoulder not finite", noShoulders, {hand(0.6f)}, 640, 640, true},
      {"a hand without 21 points", shoulders(0.02f), {cutShort}, 640, 640, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plausibility::fitsHands(c.pose, c.hands, c.width, c.height), c.fits) << c.what;
  }
}

// A close-up of a hand: the pose model can answer with a figure whose head and shoulders stand off the
// frame. A performer leaning in still shows her head or a shoulder.
TEST(PosePlausibility, APoseWithHeadAndShouldersAllOffThePictureShowsNoPerson) {
  struct Case {
    const char* what;
    PoseTrackingSnapshot pose;
    bool shows;
  };
  const Case cases[] = {
      {"above and beside the frame", hand_fixtures::pose({{0, 0.75f, -0.53f, 1}, {11, 1.15f, -0.79f, 1}, {12, 1.08f, -1.1f, 1}}), false},
      {"leaning in, shoulders below the frame", hand_fixtures::pose({{0, 0.5f, 0.6f, 1}, {11, 0.9f, 1.2f, 1}, {12, 0.1f, 1.2f, 1}}), true},
      {"head cut off, one shoulder in view", hand_fixtures::pose({{0, 0.5f, -0.2f, 1}, {11, 0.95f, 0.3f, 1}, {12, -0.1f, 0.3f, 1}}), true},
      {"a pose without its points", PoseTrackingSnapshot{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pose_plausibility::showsItsPerson(c.pose), c.shows);
  }
}
