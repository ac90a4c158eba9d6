/*
 * Checks how the interpolator moves its output toward the latest target, one clock tick at a time.
 * The first target after construction or stop() becomes the output at once, and later ones are
 * approached by a fraction that depends on the elapsed time. Tests that need ticks call start(),
 * set one target to fix the starting point and a second as the goal, then advance the clock. The
 * static functions for step length, fraction and chasing are also tested directly, without a
 * clock.
 */
#include "pipeline/RotationMath.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "platform/time/FakeClock.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"
#include "PipelineTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kanvel;
using kanvel::testing::blendshape;
using kanvel::testing::snapshotWith;

namespace {

constexpr double kFrame = 1.0 / 60;

class InterpolatorFixture : public ::testing::Test {
 protected:
  // One tick of the timer, `seconds` of wall time after the last: the wall clock moves apart from
  // the monotonic one so that the 60 Hz grid fires exactly once.
  void tickAfter(double seconds = kFrame) {
    // A failed assertion only leaves this helper, not the calling test.
    ASSERT_TRUE(motion.isRunning());
    // The shift is negative for waits shorter than a frame. For 0.2 s the wall clock jumps by
    // 0.1833 and the advance adds 0.0167, so it has moved 0.2 s in all while the monotonic clock
    // moved one frame.
    clock.shiftWall(time::Seconds(seconds - kFrame));
    clock.advance(time::Seconds(kFrame));
  }

  time::FakeClock clock{time::monotonicTime(1000), time::wallTimeFromReferenceDate(1000)};
  TrackingSnapshotInterpolator motion{clock};
};

TrackingSnapshot withTongue(float v) {
  TrackingSnapshot s;
  s.tongueOut = v;
  return s;
}

std::vector<float> yawRotation(float yaw) {
  // A quaternion about the y axis holds the sine and cosine of half the angle, in the order x, y,
  // z, w.
  return FaceKitBlendshapeUtil::rotationMatrixValues(Quatf{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)});
}

float yawOf(const std::vector<float>& rotation) {
  return FaceKitBlendshapeUtil::eulerYXZ(RotationMath::quaternion(rotation)).yaw;
}

}  // namespace

TEST(InterpolatorMath, StepAndAlpha) {
  struct Case {
    double elapsed;
    float step;
  };
  // The step is held between 1/60 and 0.05 s, and a NaN elapsed time falls back to the lower
  // bound.
  const Case cases[] = {{0.001, 1.0f / 60}, {kFrame, 1.0f / 60}, {0.03, 0.03f},
                        {0.2, 0.05f},       {1e6, 0.05f},        {std::nan(""), 1.0f / 60}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(TrackingSnapshotInterpolator::stepSeconds(c.elapsed), c.step) << c.elapsed;
  EXPECT_NEAR(TrackingSnapshotInterpolator::alpha(1.0f / 60), 0.315f, 0.0005f);
  // Agrees with three single frames, which also last 0.05 s: 1 - (1 - 0.315)^3 is about 0.679.
  EXPECT_NEAR(TrackingSnapshotInterpolator::alpha(0.05f), 0.679f, 0.0005f);
}

TEST_F(InterpolatorFixture, FirstTargetIsTheOutputAtOnce) {
  // The timer is never started here, so the snap and its single signal come from setTarget itself.
  int changes = 0;
  motion.signalOutputChanged.connect([&](const TrackingSnapshot&) { ++changes; });
  motion.setTarget(withTongue(0.25f));
  EXPECT_TRUE(motion.hasTarget());
  EXPECT_FLOAT_EQ(motion.output().tongueOut, 0.25f);
  EXPECT_EQ(changes, 1);
}

TEST_F(InterpolatorFixture, ScalarStepsFollowTheTimeConstant) {
  motion.start();
  EXPECT_NEAR((clock.nextDue() - clock.monotonicNow()).count(), kFrame, 1e-9);
  motion.setTarget(withTongue(0));
  motion.setTarget(withTongue(1));
  // Each tick covers 0.315 of what is left: 0.315, then 0.315 + 0.315 * 0.685 = 0.531, then 0.679.
  const float expected[] = {0.315f, 0.531f, 0.679f};
  for (float e : expected) {
    tickAfter();
    EXPECT_NEAR(motion.output().tongueOut, e, 0.001f);
  }
}

TEST_F(InterpolatorFixture, TicksCloserThanAFrameStillStepAFrameAndLateOnesAtMost50ms) {
  struct Case {
    double wait;
    float alpha;
  };
  const Case cases[] = {{0.002, TrackingSnapshotInterpolator::alpha(1.0f / 60)},
                        {0.2, TrackingSnapshotInterpolator::alpha(0.05f)},
                        {30.0, TrackingSnapshotInterpolator::alpha(0.05f)}};
  for (const Case& c : cases) {
    // Restarting forgets the old target, so the output snaps back to 0 before each case.
    motion.stop();
    motion.start();
    motion.setTarget(withTongue(0));
    motion.setTarget(withTongue(1));
    tickAfter(c.wait);
    EXPECT_NEAR(motion.output().tongueOut, c.alpha, 1e-5) << c.wait;
  }
}

TEST_F(InterpolatorFixture, WithoutATargetTicksDoNothingAndALongPauseCountsAs50ms) {
  motion.start();
  tickAfter(5);
  EXPECT_FALSE(motion.hasTarget());
  EXPECT_EQ(motion.lastTick(), 1000);  // untouched without a target
  motion.setTarget(withTongue(0));
  motion.setTarget(withTongue(1));
  // Far more than 50 ms have passed since the last tick, so the step is capped and a single tick
  // covers 0.679 of the way.
  tickAfter(1);
  EXPECT_NEAR(motion.output().tongueOut, 0.679f, 0.001f);
}

TEST_F(InterpolatorFixture, BlendshapesFollowTheTargetsNames) {
  motion.start();
  motion.setTarget(snapshotWith({{"jawOpen", 0}, {"cheekPuff", 0.5f}}));
  // The names are in another order, with one added and one gone, so values have to be matched by
  // name; the output takes over the target's order.
  motion.setTarget(snapshotWith({{"mouthClose", 0.8f}, {"jawOpen", 1}}));
  tickAfter();
  const auto& out = motion.output().blendshapes;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "mouthClose");
  EXPECT_FLOAT_EQ(out[0].value, 0.8f);  // new: at its target at once
  EXPECT_EQ(out[1].name, "jawOpen");
  EXPECT_NEAR(out[1].value, 0.315f, 0.001f);
  EXPECT_EQ(blendshape(motion.output(), "cheekPuff"), -999);  // dropped

  // Same names in the same order chase by position.
  tickAfter();
  EXPECT_NEAR(blendshape(motion.output(), "jawOpen"), 0.531f, 0.001f);
}

TEST_F(InterpolatorFixture, RepeatedNamesDoNotFailTheTick) {
  motion.start();
  // With "a" present twice, a lookup by name is ambiguous. Only the number of entries is checked,
  // not which of the two values is used.
  motion.setTarget(snapshotWith({{"a", 0}, {"a", 1}}));
  motion.setTarget(snapshotWith({{"a", 1}, {"b", 0}}));
  tickAfter();
  EXPECT_EQ(motion.output().blendshapes.size(), 2u);
}

TEST_F(InterpolatorFixture, RotationCases) {
  TrackingSnapshot none;
  none.poseRotation = {};
  TrackingSnapshot turned;
  turned.poseRotation = yawRotation(0.5f);

  // A current without a rotation takes the target's at once.
  motion.start();
  // As the first target this one snaps, leaving an output without any rotation.
  motion.setTarget(none);
  motion.setTarget(turned);
  tickAfter();
  EXPECT_EQ(motion.output().poseRotation, turned.poseRotation);

  // A target without one leaves the previous rotation.
  motion.setTarget(none);
  tickAfter();
  EXPECT_EQ(motion.output().poseRotation, turned.poseRotation);

  // Spherical steps of alpha of the angle, whatever the sign of the target's quaternion.
  TrackingSnapshot further;
  further.poseRotation = yawRotation(1.5f);
  motion.setTarget(further);
  tickAfter();
  const float a = TrackingSnapshotInterpolator::alpha(1.0f / 60);
  // From 0.5 toward 1.5 one frame covers 0.315 of the 1 rad between them, ending near 0.815.
  EXPECT_NEAR(yawOf(motion.output().poseRotation), 0.5f + a * 1.0f, 1e-4);
}

TEST(InterpolatorChase, OppositeQuaternionSignTakesTheShortArc) {
  TrackingSnapshot from, to;
  from.poseRotation = yawRotation(0.2f);
  to.poseRotation = yawRotation(0.4f);
  // The same rotation as to, built from the negated quaternion: the matrix is identical, so check the
  // slerp itself with both signs.
  const Quatf q0 = RotationMath::quaternion(from.poseRotation);
  const Quatf q1 = RotationMath::quaternion(to.poseRotation);
  // Negating all four components describes the same rotation, but blending toward it without
  // correcting the sign would go the long way round.
  const Quatf negated{-q1.x, -q1.y, -q1.z, -q1.w};
  const Quatf a = RotationMath::slerp(q0, q1, 0.5f);
  const Quatf b = RotationMath::slerp(q0, negated, 0.5f);
  EXPECT_NEAR(FaceKitBlendshapeUtil::eulerYXZ(a).yaw, 0.3f, 1e-5);
  EXPECT_NEAR(FaceKitBlendshapeUtil::eulerYXZ(b).yaw, 0.3f, 1e-5);
  // chase has to give the same midpoint, 0.3 between 0.2 and 0.4, when it starts from matrices.
  const TrackingSnapshot mid = TrackingSnapshotInterpolator::chase(from, to, 0.5f);
  EXPECT_NEAR(yawOf(mid.poseRotation), 0.3f, 1e-5);
}

TEST(InterpolatorChase, TranslationCases) {
  struct Case {
    const char* what;
    std::vector<float> from;
    std::vector<float> target;
    std::vector<float> expected;
  };
  // The fraction is 0.5 in each case, so moved values land halfway. These halves are exact in
  // floating point, which allows comparing with EXPECT_EQ.
  const Case cases[] = {
      {"two target values keep the state", {1, 2, 3}, {9, 9}, {1, 2, 3}},
      {"no state starts at zero", {}, {2, 4, 6}, {1, 2, 3}},
      {"extra values are kept", {0, 0, 0, 7}, {2, 2, 2}, {1, 1, 1, 7}},
  };
  for (const Case& c : cases) {
    TrackingSnapshot from, to;
    from.poseTranslation = c.from;
    to.poseTranslation = c.target;
    EXPECT_EQ(TrackingSnapshotInterpolator::chase(from, to, 0.5f).poseTranslation, c.expected) << c.what;
  }
}

TEST(InterpolatorChase, ContinuousFieldsMoveAndOthersStay) {
  TrackingSnapshot from, to;
  to.gaze = {1, 1, 1};
  to.leftEyeYaw = 1;
  to.virtualBlinkRight = 1;
  to.rightEyePosition = {2, 0, 0};
  to.status = "Tracking";
  to.fps = 30;
  const TrackingSnapshot out = TrackingSnapshotInterpolator::chase(from, to, 0.25f);
  EXPECT_FLOAT_EQ(out.gaze.y, 0.25f);
  EXPECT_FLOAT_EQ(out.leftEyeYaw, 0.25f);
  EXPECT_FLOAT_EQ(out.virtualBlinkRight, 0.25f);
  EXPECT_FLOAT_EQ(out.rightEyePosition.x, 0.5f);
  // chase keeps these two from the starting snapshot; it is the tick that takes them from the
  // target.
  EXPECT_EQ(out.status, "Idle");
  EXPECT_EQ(out.fps, 0);
}

TEST_F(InterpolatorFixture, PassthroughFieldsComeFromTheLatestTarget) {
  motion.start();
  motion.setTarget(withTongue(0));
  TrackingSnapshot next = withTongue(1);
  next.status = "Tracking (FaceKit)";
  next.fps = 29.5;
  next.trackedFaceCount = 1;
  next.cameraFx = 612;
  next.cameraIntrinsicsSource = "moge2-onnx";
  next.landmarks = {{0.1f, 0.2f}};
  motion.setTarget(next);
  // One tick is enough to copy the discrete fields in full, while tongueOut has covered only about
  // 0.315 of its way.
  tickAfter();
  const TrackingSnapshot& out = motion.output();
  EXPECT_EQ(out.status, next.status);
  EXPECT_EQ(out.fps, next.fps);
  EXPECT_EQ(out.trackedFaceCount, 1);
  EXPECT_EQ(out.cameraFx, 612);
  EXPECT_EQ(out.cameraIntrinsicsSource, "moge2-onnx");
  EXPECT_EQ(out.landmarks, next.landmarks);
  EXPECT_LT(out.tongueOut, 1);
}

TEST_F(InterpolatorFixture, StartIsIdempotentAndStopMakesTheNextTargetSnap) {
  motion.start();
  motion.start();
  // A second start must not schedule a second timer, which would double the steps.
  EXPECT_EQ(clock.pendingCount(), 1u);
  motion.setTarget(withTongue(0));
  motion.stop();
  EXPECT_FALSE(motion.isRunning());
  EXPECT_EQ(clock.pendingCount(), 0u);
  EXPECT_FALSE(motion.hasTarget());
  EXPECT_FLOAT_EQ(motion.output().tongueOut, 0);  // kept
  // The target was forgotten by stop(), so this one snaps even though no timer runs.
  motion.setTarget(withTongue(0.7f));
  EXPECT_FLOAT_EQ(motion.output().tongueOut, 0.7f);

  // While stopped, later targets only change the target.
  motion.setTarget(withTongue(0.1f));
  EXPECT_FLOAT_EQ(motion.output().tongueOut, 0.7f);
  EXPECT_FLOAT_EQ(motion.target().tongueOut, 0.1f);
}

TEST_F(InterpolatorFixture, ASettledOutputIsNotAnnouncedAgain) {
  motion.start();
  motion.setTarget(withTongue(1));
  int changes = 0;
  // Connected after the snap, so that change is not counted. The output already equals its target,
  // and the ticks must stay silent.
  motion.signalOutputChanged.connect([&](const TrackingSnapshot&) { ++changes; });
  for (int i = 0; i < 5; ++i) tickAfter();
  EXPECT_EQ(changes, 0);
}
