/*
 * Checks that a hand tracking snapshot starts out empty and that its equality looks into the
 * nested hand and pose data. A filled base snapshot is copied, one detail of the copy is changed,
 * and the two must then differ.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/records/HandTrackingSnapshot.h"

namespace kanvel {
namespace {

// Point i sits at (i, i, i) and its image point at twice that, so the points are distinct. The
// world list stays empty, which one of the equality cases needs.
HandTrackingSnapshot::Hand makeHand(bool right) {
  HandTrackingSnapshot::Hand hand;
  hand.score = 0.9f;
  hand.isRightHand = right;
  for (int i = 0; i < 21; ++i) {
    const float f = static_cast<float>(i);
    hand.xyz.push_back({f, f, f});
    hand.imageXYZ.push_back({f * 2, f * 2, f * 2});
  }
  return hand;
}

TEST(HandTrackingSnapshot, EmptySnapshotIsAllZeroWithAnUntrackedPose) {
  const HandTrackingSnapshot empty;
  EXPECT_EQ(empty, HandTrackingSnapshot{});
  EXPECT_TRUE(empty.hands.empty());
  EXPECT_EQ(empty.imageWidth, 0);
  EXPECT_EQ(empty.imageHeight, 0);
  EXPECT_FALSE(empty.leftMaybeLost);
  EXPECT_FALSE(empty.rightMaybeLost);
  EXPECT_FALSE(empty.pose.tracked);
  EXPECT_TRUE(empty.pose.normalized.empty());
  EXPECT_TRUE(empty.pose.world.empty());
  EXPECT_TRUE(empty.pose.visibility.empty());
}

TEST(HandTrackingSnapshot, EqualityReachesIntoHandsAndPose) {
  HandTrackingSnapshot base;
  base.hands = {makeHand(false), makeHand(true)};
  base.pose.tracked = true;
  base.pose.normalized.assign(33, Vec3f{0.5f, 0.5f, 0});
  base.pose.world.assign(33, Vec3f{});
  base.pose.visibility.assign(33, 1.0f);
  // An unchanged copy has to be equal first; if equality failed for everything, the inequality
  // checks below would pass without meaning.
  ASSERT_EQ(base, HandTrackingSnapshot(base));

  struct Case {
    const char* name;
    void (*change)(HandTrackingSnapshot&);
  };
  // Lambdas without captures convert to the plain function pointer in the table. The world case
  // differs by list length alone, as its points are all zero, and a NaN score is unequal to any
  // number.
  const Case cases[] = {
      {"side of a hand", [](HandTrackingSnapshot& s) { s.hands[1].isRightHand = false; }},
      {"one landmark lane", [](HandTrackingSnapshot& s) { s.hands[0].xyz[20].z = 1; }},
      {"world points present", [](HandTrackingSnapshot& s) { s.hands[0].world.assign(21, Vec3f{}); }},
      {"pose visibility", [](HandTrackingSnapshot& s) { s.pose.visibility[32] = 0.5f; }},
      {"pose tracked flag", [](HandTrackingSnapshot& s) { s.pose.tracked = false; }},
      {"right maybe lost", [](HandTrackingSnapshot& s) { s.rightMaybeLost = true; }},
      {"hand infer time", [](HandTrackingSnapshot& s) { s.handInferMs = 3; }},
      {"NaN score", [](HandTrackingSnapshot& s) { s.hands[0].score = std::nanf(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandTrackingSnapshot changed = base;
    c.change(changed);
    EXPECT_NE(changed, base);
  }
}

}  // namespace
}  // namespace kanvel
