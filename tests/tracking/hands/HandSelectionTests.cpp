#include <gtest/gtest.h>

#include <cmath>

#include "HandFixtures.h"
#include "tracking/hands/CounterBoolState.h"
#include "tracking/hands/HandSelection.h"

using namespace kanvel;
using hand_fixtures::hand;
using hand_fixtures::handPoints;
using hand_fixtures::pose;

namespace {

constexpr double kFrame = 1.0 / 30.0;

// Runs the presence filter once per frame with the given raw hands; answers the published counts.
std::vector<size_t> run(HandSelection& selection, const std::vector<std::vector<HandTrackingSnapshot::Hand>>& frames,
                        double& now, double step = kFrame) {
  std::vector<size_t> published;
  for (const auto& raw : frames) {
    now += step;
    published.push_back(selection.filterPresence(raw, 640, 480, now, 1.7e9, std::nullopt).hands.size());
  }
  return published;
}

MediaPipeHandService::Result serviceResult(std::vector<MediaPipeHandService::Hand> hands) {
  return {std::move(hands), 640, 480, 1.0};
}

}  // namespace

TEST(CounterBoolState, ThreeTrueInputsTurnItOnAndTwentyFalseOff) {
  CounterBoolState state;
  state.set(true);
  state.set(true);
  EXPECT_FALSE(state.value());
  state.set(true);
  EXPECT_TRUE(state.value());
  for (int i = 0; i < 19; ++i) state.set(false);
  EXPECT_TRUE(state.value());
  EXPECT_FALSE(state.latestSetValue());
  state.set(false);
  EXPECT_FALSE(state.value());
}

TEST(HandPresence, PublishedFromTheThirdConsecutiveFrame) {
  HandSelection selection;
  double now = 100;
  const auto left = hand(0.5f, 0.5f, false);
  EXPECT_EQ(run(selection, {{left}, {left}, {left}}, now), (std::vector<size_t>{0, 0, 1}));
}

TEST(HandPresence, HeldThroughShortGapsAndDroppedAfterLostTime) {
  HandSelection selection;
  double now = 100;
  const auto left = hand(0.5f, 0.5f, false);
  run(selection, {{left}, {left}, {left}}, now);
  now += 0.1;
  const auto missing = selection.filterPresence({}, 640, 480, now, 1.7e9, std::nullopt);
  EXPECT_EQ(missing.hands.size(), 1u);
  EXPECT_TRUE(missing.leftMaybeLost);
  // Each frame counts at most 0.1 s: four missed frames in all stay under 0.45 s, the fifth does not.
  EXPECT_EQ(run(selection, {{}, {}, {}, {}}, now, 0.25), (std::vector<size_t>{1, 1, 1, 0}));
}

TEST(HandPresence, DroppedAfter20MissesAtHighFrameRates) {
  HandSelection selection;
  double now = 100;
  const auto left = hand(0.5f, 0.5f, false);
  run(selection, {{left}, {left}, {left}}, now, 0.001);
  const auto published = run(selection, std::vector<std::vector<HandTrackingSnapshot::Hand>>(20), now, 0.001);
  EXPECT_EQ(published[18], 1u);
  EXPECT_EQ(published[19], 0u);
}

TEST(HandPresence, NewHandsAreTakenUpOnlyOnTheirOwnSideAndAwayFromTheEdges) {
  struct Case {
    float x, y;
    bool right;
    size_t published;
  };
  const Case cases[] = {
      {0.30f, 0.5f, false, 0}, {0.40f, 0.5f, false, 1}, {0.70f, 0.5f, true, 0},
      {0.60f, 0.5f, true, 1},  {0.50f, 0.03f, false, 0}, {0.50f, 0.97f, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.right ? " right" : " left"));
    HandSelection selection;
    double now = 100;
    const auto h = hand(c.x, c.y, c.right, 0.9f, 0.01f);
    EXPECT_EQ(run(selection, {{h}, {h}, {h}, {h}}, now).back(), c.published);
  }
}

TEST(HandPresence, APublishedHandIsKeptAtTheEdge) {
  HandSelection selection;
  double now = 100;
  run(selection, {{hand(0.5f, 0.5f, false)}, {hand(0.5f, 0.5f, false)}, {hand(0.5f, 0.5f, false)}}, now);
  const auto edge = hand(0.97f, 0.5f, false, 0.9f, 0.01f);
  now += kFrame;
  const auto snapshot = selection.filterPresence({edge}, 640, 480, now, 1.7e9, std::nullopt);
  ASSERT_EQ(snapshot.hands.size(), 1u);
  EXPECT_EQ(snapshot.hands[0], edge);
  EXPECT_FALSE(snapshot.leftMaybeLost);
}

TEST(HandPresence, TinyHandInsideTheFaceIsNotTakenUp) {
  HandSelection selection;
  const NormalizedRect face{0.4f, 0.3f, 0.3f, 0.3f};
  const auto tiny = hand(0.5f, 0.5f, false, 0.9f, 0.05f);
  ASSERT_TRUE(HandSelection::isTinyHandInsideFace(tiny, face));
  double now = 100;
  for (int i = 0; i < 5; ++i) {
    now += kFrame;
    EXPECT_TRUE(selection.filterPresence({tiny}, 640, 480, now, 1.7e9, face).hands.empty());
  }
  EXPECT_FALSE(HandSelection::isTinyHandInsideFace(hand(0.5f, 0.5f, false, 0.9f, 0.25f), face));  // reaches out of the face
  EXPECT_FALSE(HandSelection::isTinyHandInsideFace(tiny, std::nullopt));
}

TEST(HandPresence, SnapshotCarriesWallTimeAndImageSize) {
  HandSelection selection;
  const auto snapshot = selection.filterPresence({}, 640, 480, 5, 1'700'000'000.5, std::nullopt);
  EXPECT_EQ(snapshot.imageWidth, 640);
  EXPECT_EQ(snapshot.imageHeight, 480);
  EXPECT_DOUBLE_EQ(snapshot.timestamp, 1'700'000'000.5);
}

TEST(HandDuplicates, TwoDetectionsOfOneHandBecomeOne) {
  HandSelection selection;
  auto left = hand(0.5f, 0.5f, false, 0.8f);
  auto right = hand(0.51f, 0.5f, true, 0.9f);
  auto kept = selection.rejectDuplicateHands({left, right});
  EXPECT_FALSE(kept.left);
  EXPECT_TRUE(kept.right);
  // Apart by more than 0.055 both stay.
  kept = selection.rejectDuplicateHands({left, hand(0.6f, 0.5f, true)});
  EXPECT_TRUE(kept.left && kept.right);
  // An equal score keeps the left hand.
  kept = selection.rejectDuplicateHands({hand(0.5f, 0.5f, false, 0.9f), right});
  EXPECT_TRUE(kept.left);
  EXPECT_FALSE(kept.right);
}

TEST(WristRegion, FirstRegionUsesTheRawSizeAndTheNextAveragesWithIt) {
  HandSelection selection;
  auto p = pose({{15, 0.5f, 0.5f, 0.9f}, {13, 0.5f, 0.7f, 0.9f}});
  // No finger points: they stay at the pose's centre default, which is the wrist itself here.
  const auto first = selection.wristROI(p, HandSide::left);
  ASSERT_TRUE(first);
  const float side = 0.2f * 1.2f * 2.0f;
  EXPECT_NEAR(first->left, 0.5f - side / 2, 1e-5);
  EXPECT_NEAR(first->right, 0.5f + side / 2, 1e-5);
  EXPECT_NEAR(selection.roiState(HandSide::left).lastSize, side, 1e-5);

  p.normalized[15] = {0.6f, 0.5f, 0};
  p.normalized[13] = {0.6f, 0.9f, 0};  // radius 0.4: side 0.96, capped at 0.55
  const auto second = selection.wristROI(p, HandSide::left);
  ASSERT_TRUE(second);
  const float averaged = (0.55f + side) / 2;
  EXPECT_NEAR(selection.roiState(HandSide::left).lastSize, averaged, 1e-5);
  EXPECT_NEAR(selection.roiState(HandSide::left).lastOffsetX, 0.55f, 1e-5);
  EXPECT_NEAR(second->left, 0.55f - averaged / 2, 1e-5);
}

TEST(WristRegion, NoneForAWristBelowTheVisibilityThreshold) {
  HandSelection selection;
  EXPECT_FALSE(selection.wristROI(pose({{15, 0.5f, 0.5f, 0.34f}}), HandSide::left));
  EXPECT_TRUE(selection.wristROI(pose({{16, 0.5f, 0.5f, 0.35f}}), HandSide::right));
}

// The landmarker names hands as a mirror shows them; the camera's picture is not mirrored, so its
// "Right" is the performer's left hand.
TEST(HandCandidates, WithoutATrackedPoseEveryCandidateNeedsAHighScoreAndTakesThePerformersSide) {
  HandSelection selection;
  const PoseTrackingSnapshot untracked;
  const auto result = serviceResult({{0.69f, true, handPoints(0.3f, 0.5f), {}}, {0.7f, true, handPoints(0.6f, 0.5f), {}}});
  const auto candidates = selection.candidatesFrom(result, std::nullopt, HandSide::none, untracked);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_FALSE(candidates[0].hand.isRightHand);
  EXPECT_FLOAT_EQ(candidates[0].distLeft, 999);
  EXPECT_FALSE(candidates[0].poseAnchored);
  EXPECT_FLOAT_EQ(candidates[0].hand.xyz[0].x, 0.6f * 224);
  EXPECT_FLOAT_EQ(candidates[0].hand.imageXYZ[0].y, 0.5f * 480);
  EXPECT_TRUE(candidates[0].hand.world.empty());
}

TEST(HandCandidates, ARegionResultFarFromThePreferredWristIsDiscarded) {
  HandSelection selection;
  // Pose palm points invisible, so only the wrist distance decides.
  const auto p = pose({{15, 0.5f, 0.5f, 0.9f}});
  const landmarka::MediaPipeROI region{0.0f, 0.0f, 1.0f, 1.0f};
  for (const auto& [x, kept] : {std::pair{0.5f + 0.29f, true}, std::pair{0.5f + 0.30f, false}}) {
    SCOPED_TRACE(x);
    const auto result = serviceResult({{0.9f, false, handPoints(x, 0.5f), {}}});
    EXPECT_EQ(selection.candidatesFrom(result, region, HandSide::left, p).size(), kept ? 1u : 0u);
  }
}

TEST(HandAssignment, WithoutPoseSidesComeFromHandednessAndTheEarlierOfEqualCandidatesWins) {
  HandSelection selection;
  HandCandidate a{hand(0.6f, 0.5f, false), {0.6f, 0.5f}, 999, 999, false};
  HandCandidate b = a;
  b.hand.score = a.hand.score;
  b.hand.xyz[0].x += 1;  // tell them apart
  const auto assigned = selection.assignHandsByPose({a, b}, false, true, true);
  ASSERT_TRUE(assigned.left);
  EXPECT_EQ(*assigned.left, a.hand);
  EXPECT_FALSE(assigned.right);
}

TEST(HandAssignment, WithAPoseTheHandNearestEachWristIsTaken) {
  HandSelection selection;
  HandCandidate nearLeft{hand(0.7f, 0.5f, false), {0.7f, 0.5f}, 0.02f, 0.5f, true};
  HandCandidate nearRight{hand(0.3f, 0.5f, true), {0.3f, 0.5f}, 0.5f, 0.03f, true};
  const auto assigned = selection.assignHandsByPose({nearRight, nearLeft}, true, true, true);
  ASSERT_TRUE(assigned.left && assigned.right);
  EXPECT_EQ(*assigned.left, nearLeft.hand);
  EXPECT_EQ(*assigned.right, nearRight.hand);
  EXPECT_FALSE(selection.assignHandsByPose({nearRight, nearLeft}, true, false, true).left);
}

// A selfie: her right hand at the lower edge lies at the pose's right wrist, and near enough to her
// left wrist to be within its reach. Its side was decided when it became a candidate; the left side,
// asked first and still free, does not take it (and follow it as her left hand ever after).
TEST(HandAssignment, ACandidateGoesToTheSideItWasGivenThoughTheOtherIsNearEnough) {
  HandSelection selection;
  HandCandidate herRight{hand(0.42f, 0.98f, true), {0.42f, 0.98f}, 0.21f, 0.05f, true};
  const auto assigned = selection.assignHandsByPose({herRight}, true, true, true);
  EXPECT_FALSE(assigned.left);
  ASSERT_TRUE(assigned.right);
  EXPECT_TRUE(assigned.right->isRightHand);
  EXPECT_FALSE(selection.assignHandsByPose({herRight}, true, true, false).left) << "not even when only the left may take one";
}

// A new hand's side: the pose wrist it lies at when it plainly lies at one, else its handedness; a
// wrist the pose puts outside the picture is no wrist to lie at.
TEST(HandCandidates, ANewHandTakesItsSideFromTheWristItLiesAtElseFromItsHandedness) {
  struct Case {
    const char* name;
    PoseTrackingSnapshot pose;
    bool landmarkerSaysRight;
    bool right;
  };
  const std::vector<Case> cases = {
      {"at the right wrist, named left", pose({{16, 0.32f, 0.5f, 0.9f}, {15, 0.7f, 0.5f, 0.9f}}), true, true},
      {"at the left wrist, named right", pose({{16, 0.1f, 0.5f, 0.9f}, {15, 0.3f, 0.5f, 0.9f}}), false, false},
      {"between two wrists: handedness", pose({{16, 0.25f, 0.5f, 0.9f}, {15, 0.35f, 0.5f, 0.9f}}), false, true},
      {"far from every wrist: handedness", pose({{16, 0.9f, 0.1f, 0.9f}}), true, false},
      {"right wrist below the picture: handedness", pose({{16, 0.3f, 1.3f, 0.9f}}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandSelection selection;
    const auto result = serviceResult({{0.95f, c.landmarkerSaysRight, handPoints(0.3f, 0.5f), {}}});
    const auto candidates = selection.candidatesFrom(result, std::nullopt, HandSide::none, c.pose);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].hand.isRightHand, c.right);
  }
}

TEST(WristRegion, NoneForAWristThePosePutsOutsideThePicture) {
  HandSelection selection;
  EXPECT_FALSE(selection.wristROI(pose({{15, 0.4f, 1.25f, 0.9f}}), HandSide::left));
  EXPECT_FALSE(selection.wristROI(pose({{16, -0.2f, 0.5f, 0.9f}}), HandSide::right));
  EXPECT_TRUE(selection.wristROI(pose({{16, 0.5f, 1.01f, 0.9f}}), HandSide::right));
}

// Once a side holds a hand, the next frame's region comes from that hand's own landmarks, whatever
// the pose says of its wrist, and the hand found there keeps the side.
TEST(HandFollowing, AHeldHandIsLookedForAroundItsOwnLandmarksAndKeepsItsSide) {
  HandSelection selection;
  EXPECT_FALSE(selection.followingROI(HandSide::left, 640, 480));
  selection.noteFrameHands({hand(0.6f, 0.8f, false, 0.9f, 0.1f), std::nullopt});
  const auto region = selection.followingROI(HandSide::left, 640, 480);
  ASSERT_TRUE(region);
  EXPECT_FALSE(selection.followingROI(HandSide::right, 640, 480));
  // Around the hand's box (x 0.6..0.7, y 0.7..0.8), square in pixels, twice its larger extent.
  const float centreX = (region->left + region->right) / 2, centreY = (region->top + region->bottom) / 2;
  EXPECT_NEAR(centreX, 0.65f, 1e-4);
  EXPECT_NEAR(centreY, 0.75f, 1e-4);
  EXPECT_NEAR((region->right - region->left) * 640, (region->bottom - region->top) * 480, 0.5f);
  EXPECT_NEAR((region->right - region->left) * 640, 2 * 0.1f * 640, 0.5f);

  // The landmarker there finds the hand again, named as the other hand, far from any pose wrist.
  const auto found = selection.refoundHand(serviceResult({{0.55f, false, handPoints(0.61f, 0.79f, 0.1f), {}}}), *region,
                                           HandSide::left);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->isRightHand);
  EXPECT_NEAR(found->xyz[0].x / 224, 0.61f, 1e-4);

  // It left the picture: the library finds nothing there, and the side follows nothing any more.
  EXPECT_FALSE(selection.refoundHand(serviceResult({}), *region, HandSide::left));
  selection.noteFrameHands({});
  EXPECT_FALSE(selection.followingROI(HandSide::left, 640, 480));
}

// The pose puts its unseen left wrist on the right hand: the left region finds the right hand, which
// the right side already holds, and no second hand is made of it; a hand elsewhere still is one.
TEST(HandFollowing, AHandTheOtherSideHoldsMakesNoSecondHand) {
  HandSelection selection;
  const auto right = hand(0.3f, 0.6f, true, 0.9f, 0.1f);
  const HandSelection::Assignment held{std::nullopt, right};
  const auto onRight = HandCandidate{hand(0.305f, 0.6f, false, 0.9f, 0.1f), {0.305f, 0.6f}, 0.01f, 0.02f, true};
  const auto elsewhere = HandCandidate{hand(0.7f, 0.6f, false, 0.9f, 0.1f), {0.7f, 0.6f}, 0.01f, 0.4f, true};
  const auto kept = selection.withoutHeldHands({onRight, elsewhere}, held);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], elsewhere);
  EXPECT_TRUE(HandSelection::isSameHand(right, onRight.hand));
  EXPECT_FALSE(HandSelection::isSameHand(right, elsewhere.hand));
  // Clasped hands, their fingers through each other: two hands.
  EXPECT_FALSE(HandSelection::isSameHand(right, hand(0.36f, 0.58f, false, 0.9f, 0.1f)));
}
