/*
 * Drives TrackingTuningEngine frame by frame and checks the head angles and blink values it gives
 * back. Head frames take one of two paths: with a pose rotation the quaternion is filtered and the
 * angles follow from it, without one the scalar angles are filtered directly. Blink correction
 * rescales the raw value, limits how fast an eye reopens and adjusts the squint and eye-wide
 * entries. The engine carries state from one call to the next, so frame order matters and the
 * looped cases call resetSmoothing first.
 */
#include "pipeline/RotationMath.h"
#include "pipeline/TrackingTuningEngine.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"
#include "PipelineTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kanvel;
using kanvel::testing::blendshape;
using kanvel::testing::PreferencesHarness;
using kanvel::testing::snapshotWith;

namespace {

class TuningFixture : public ::testing::Test {
 protected:
  // Must be declared before the engine: members are initialised in declaration order, and the
  // engine's initialiser dereferences harness.domain.
  PreferencesHarness harness;
  TrackingTuningEngine engine{*harness.domain};
};

// A rotation of `yaw` radians about the vertical axis, as nine row-major values.
std::vector<float> yawRotation(float yaw) {
  // A unit quaternion holds half the angle, so yaw 0.6 about y is (0, sin 0.3, 0, cos 0.3).
  return FaceKitBlendshapeUtil::rotationMatrixValues(Quatf{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)});
}

TrackingSnapshot headAt(float yaw, double fps = 60) {
  TrackingSnapshot s;
  s.poseRotation = {};
  s.angleYaw = yaw;
  s.fps = fps;
  return s;
}

TrackingSnapshot blinkFrame(float left, double fps, float right = 0) {
  TrackingSnapshot s = snapshotWith({{"eyeBlink_L", left}, {"eyeBlink_R", right}});
  s.poseRotation = {};
  s.fps = fps;
  return s;
}

}  // namespace

// A plain TEST, because the fixture would build its engine before the keys could be stored, and
// the removal happens during construction.
TEST(TuningEngineConstruction, RemovesTheRetiredCalibrationKey) {
  PreferencesHarness harness;
  harness.domain->setString("tracking.calibration.v1", "{\"yaw\":0.1}");
  harness.domain->setString("tracking.other", "kept");
  TrackingTuningEngine engine(*harness.domain);
  EXPECT_FALSE(harness.domain->contains("tracking.calibration.v1"));
  EXPECT_TRUE(harness.domain->contains("tracking.other"));
}

TEST_F(TuningFixture, StrengthSetsFilterParameters) {
  struct Case {
    double strength;
    float minCutoff;
    float beta;
  };
  // The expected values lie on minCutoff = 1.8 - s and beta = 0.015 - 0.01 * s, with s capped at
  // 1: strength 0.2 gives 1.6 and 0.013, and 1.5 gives the same pair as 1.0.
  const Case cases[] = {{1.0, 0.8f, 0.005f}, {0.5, 1.3f, 0.01f}, {1.5, 0.8f, 0.005f}, {0.2, 1.6f, 0.013f}};
  for (const Case& c : cases) {
    engine.resetSmoothing();
    engine.applyHeadSmoothing(headAt(0.1f), c.strength, 1);
    EXPECT_NEAR(engine.yawFilter().minCutoff, c.minCutoff, 1e-6) << c.strength;
    EXPECT_NEAR(engine.yawFilter().beta, c.beta, 1e-6) << c.strength;
    EXPECT_FLOAT_EQ(engine.yawFilter().dCutoff, 1.0f);
    EXPECT_NEAR(engine.headQuatFilter().w.minCutoff, c.minCutoff, 1e-6);
    EXPECT_NEAR(engine.lastStrength(), std::min(c.strength, 1.0), 1e-12);
  }
}

TEST_F(TuningFixture, FirstFrameSeedsThenFilters) {
  const TrackingSnapshot first = engine.applyHeadSmoothing(headAt(0.0f), 1.0, 1);
  EXPECT_FLOAT_EQ(first.angleYaw, 0.0f);
  EXPECT_TRUE(engine.hasSmoothedSample());
  const TrackingSnapshot second = engine.applyHeadSmoothing(headAt(0.5f), 1.0, 1);
  EXPECT_GT(second.angleYaw, 0.0f);
  EXPECT_LT(second.angleYaw, 0.5f);
  // The scalar filter's own formula, at 1/60 s and the parameters of strength 1.
  OneEuroFilter reference;
  reference.minCutoff = 0.8f;
  reference.beta = 0.005f;
  // Seeds the reference with 0, as the first frame did for the engine; without this call 0.5 would
  // become the seed.
  reference.filter(0.0f, 1.0f / 60);
  EXPECT_FLOAT_EQ(second.angleYaw, reference.filter(0.5f, 1.0f / 60));
}

TEST_F(TuningFixture, HoldingLastFrameReseeds) {
  engine.applyHeadSmoothing(headAt(0.0f), 1.0, 1);
  engine.applyHeadSmoothing(headAt(0.2f), 1.0, 1);
  TrackingSnapshot held = headAt(0.9f);
  held.isHoldingLastFrame = true;
  // A held frame is not blended with the earlier 0.0 and 0.2: it passes as it is and becomes the
  // filter's new starting point.
  EXPECT_FLOAT_EQ(engine.applyHeadSmoothing(held, 1.0, 1).angleYaw, 0.9f);
  EXPECT_FLOAT_EQ(engine.yawFilter().xPrev, 0.9f);
}

TEST_F(TuningFixture, OffTakesAnglesFromTheRotationAndResetsEverything) {
  engine.applyHeadSmoothing(headAt(0.0f), 1.0, 1);
  TrackingSnapshot s = headAt(0.0f);
  s.poseRotation = yawRotation(0.4f);
  s.angleYaw = 99;  // ignored when a rotation is present
  // A strength of 0.005 already counts as off. The yaw is then read from the rotation and
  // multiplied by the gain, 0.4 * 2 = 0.8, while the rotation itself is returned unscaled.
  const TrackingSnapshot off = engine.applyHeadSmoothing(s, 0.005, 2.0f);
  EXPECT_NEAR(off.angleYaw, 0.8f, 1e-5);  // head gain applied
  EXPECT_EQ(off.poseRotation, s.poseRotation);
  EXPECT_FALSE(engine.hasSmoothedSample());
  EXPECT_EQ(engine.lastStrength(), -1);
  EXPECT_FALSE(engine.yawFilter().initialized);

  // Without a rotation the angles pass unchanged.
  EXPECT_FLOAT_EQ(engine.applyHeadSmoothing(headAt(0.33f), 0, 1).angleYaw, 0.33f);
}

TEST_F(TuningFixture, RotationPathFiltersTheQuaternionAndScalarsFollow) {
  TrackingSnapshot s = headAt(0);
  s.poseRotation = yawRotation(0);
  engine.applyHeadSmoothing(s, 1.0, 1);
  // angleYaw stays 0 in both input frames, so a positive yaw in the result can only come from the
  // rotation.
  s.poseRotation = yawRotation(0.6f);
  const TrackingSnapshot out = engine.applyHeadSmoothing(s, 1.0, 1);
  EXPECT_GT(out.angleYaw, 0.0f);
  EXPECT_LT(out.angleYaw, 0.6f);
  EXPECT_NE(out.poseRotation, s.poseRotation);
  const auto angles = FaceKitBlendshapeUtil::eulerYXZ(RotationMath::quaternion(out.poseRotation));
  EXPECT_NEAR(angles.yaw, out.angleYaw, 1e-5);
  // On this path the scalar filter is set to the output with zero speed, which keeps it in step
  // with the quaternion filter.
  EXPECT_FLOAT_EQ(engine.yawFilter().xPrev, out.angleYaw);
  EXPECT_EQ(engine.yawFilter().dxPrev, 0);
}

TEST_F(TuningFixture, SeedAtLowStrengthUsesTheParametersOf015) {
  // No strength has been applied to this engine yet, and the seed gets the values for 0.15: 1.8 -
  // 0.15 = 1.65 and 0.015 - 0.0015 = 0.0135.
  engine.seedHeadFilters(headAt(0));
  EXPECT_NEAR(engine.yawFilter().minCutoff, 1.65f, 1e-6);
  EXPECT_NEAR(engine.yawFilter().beta, 0.0135f, 1e-6);
}

TEST_F(TuningFixture, BlinkDeadZoneAndPercentages) {
  struct Case {
    float raw;
    float expected;
  };
  // Values up to 0.2 read as open and from 0.8 as closed, with (raw - 0.2) / 0.6 in between.
  // Inputs like 35 are percentages: 0.35 gives 0.15 / 0.6 = 0.25.
  const Case cases[] = {{0.1f, 0}, {0.2f, 0}, {0.5f, 0.5f}, {0.8f, 1}, {0.95f, 1}, {85, 1}, {35, 0.25f}};
  for (const Case& c : cases) {
    TrackingSnapshot s = blinkFrame(c.raw, 0);
    engine.resetSmoothing();
    engine.applyEyeBlinkCorrection(s);
    EXPECT_NEAR(blendshape(s, "eyeBlink_L"), c.expected, 1e-6) << c.raw;
  }
}

TEST_F(TuningFixture, BlinkReopensAtALimitedSpeed) {
  struct Case {
    double fps;
    float fall;
  };
  // The eye reopens by 6 per second, so at 120 fps by 6 / 120 = 0.05 per frame. At 15 fps that
  // would be 0.4, but a step stops at 0.2; rates of 1 and 0 give the 60 fps step of 0.1.
  const Case cases[] = {{60, 0.1f}, {120, 0.05f}, {30, 0.2f}, {15, 0.2f}, {1, 0.1f}, {0, 0.1f}};
  for (const Case& c : cases) {
    engine.resetSmoothing();
    engine.process(blinkFrame(1, c.fps), *harness.preferences, 1.0);
    float expected = 1;
    // Forty frames outlast the slowest case, which needs 1 / 0.05 = 20, so the value is also
    // checked to rest at 0.
    for (int frame = 0; frame < 40; ++frame) {
      expected = std::max(0.0f, expected - c.fall);
      const TrackingSnapshot out = engine.process(blinkFrame(0, c.fps), *harness.preferences, 1.0);
      ASSERT_NEAR(blendshape(out, "eyeBlink_L"), expected, 1e-5) << c.fps << " fps, frame " << frame;
    }
  }
  // The 60 fps sequence reads 0.9, 0.8, 0.7 … and is open after ten frames.
  engine.resetSmoothing();
  engine.process(blinkFrame(1, 60), *harness.preferences, 1.0);
  std::vector<float> seen;
  for (int i = 0; i < 10; ++i) seen.push_back(blendshape(engine.process(blinkFrame(0, 60), *harness.preferences, 1.0), "eyeBlink_L"));
  EXPECT_NEAR(seen[0], 0.9f, 1e-6);
  EXPECT_NEAR(seen[1], 0.8f, 1e-6);
  EXPECT_NEAR(seen[2], 0.7f, 1e-6);
  EXPECT_NEAR(seen[9], 0.0f, 1e-5);
}

TEST_F(TuningFixture, WithSmoothingOffABlinkReopensAtOnce) {
  // Strength 0 turns off the reopening limit too, so 1 drops to 0 in one frame where strength 1
  // would give 0.9.
  engine.process(blinkFrame(1, 60), *harness.preferences, 0.0);
  const TrackingSnapshot out = engine.process(blinkFrame(0, 60), *harness.preferences, 0.0);
  EXPECT_FLOAT_EQ(blendshape(out, "eyeBlink_L"), 0);
}

TEST_F(TuningFixture, SquintsCoupleToTheBlinkAndEyeWideIsCleared) {
  struct Case {
    float blink;
    float squint;
    float expected;
  };
  // Squint is scaled by a factor that peaks at a half-closed eye and fits 4b(1 - b), b being the
  // corrected blink: raw 0.35 gives b = 0.25 and 4 * 0.25 * 0.75 = 0.75. Open and fully closed
  // eyes both give 0.
  const Case cases[] = {{0.5f, 0.6f, 0.6f}, {0.0f, 0.6f, 0.0f}, {1.0f, 0.6f, 0.0f}, {0.35f, 0.6f, 0.6f * 0.75f}};
  for (const Case& c : cases) {
    engine.resetSmoothing();
    TrackingSnapshot s = snapshotWith({{"eyeBlink_L", c.blink},
                                       {"eyeSquint_L", c.squint},
                                       {"eyeWide_L", 0.7f},
                                       {"eyeWideRight", 0.7f},
                                       {"jawOpen", 0.7f}});
    engine.applyEyeBlinkCorrection(s);
    EXPECT_NEAR(blendshape(s, "eyeSquint_L"), c.expected, 1e-5) << c.blink;
    EXPECT_EQ(blendshape(s, "eyeWide_L"), 0);
    EXPECT_EQ(blendshape(s, "eyeWideRight"), 0);
    EXPECT_FLOAT_EQ(blendshape(s, "jawOpen"), 0.7f);
    // Eye-wide entries are zeroed in place; removing them would change the count and shift the
    // entries behind them.
    EXPECT_EQ(s.blendshapes.size(), 5u);
    EXPECT_EQ(s.blendshapes[2].name, "eyeWide_L");
  }
}

TEST_F(TuningFixture, ALeftBlinkGivenTwiceUsesTheLaterValueForBoth) {
  // Both spellings name the same eye. On its own 0.1 would fall in the dead zone and give 0, but
  // the later 0.5 decides for both entries.
  TrackingSnapshot s = snapshotWith({{"eyeBlink_L", 0.1f}, {"eyeBlinkLeft", 0.5f}});
  engine.applyEyeBlinkCorrection(s);
  EXPECT_FLOAT_EQ(s.blendshapes[0].value, 0.5f);
  EXPECT_FLOAT_EQ(s.blendshapes[1].value, 0.5f);
  EXPECT_FLOAT_EQ(engine.lastBlinkLeft(), 0.5f);
}

TEST_F(TuningFixture, ProcessUsesTheStoredStrengthUnlessOverriddenAndKeepsTheResult) {
  harness.preferences->smoothingStrength = 0.5;
  engine.process(headAt(0), *harness.preferences);
  EXPECT_DOUBLE_EQ(engine.lastStrength(), 0.5);
  const TrackingSnapshot out = engine.process(headAt(0.4f), *harness.preferences, 0.0);
  EXPECT_FLOAT_EQ(out.angleYaw, 0.4f);
  EXPECT_EQ(engine.lastStrength(), -1);
  EXPECT_EQ(engine.tunedSnapshot(), out);
}

TEST_F(TuningFixture, ChangeSignalOnlyOnRealChange) {
  int changes = 0;
  engine.signalChanged.connect([&] { ++changes; });
  engine.resetSmoothing();
  EXPECT_EQ(changes, 0);
  engine.process(headAt(0), *harness.preferences, 0.0);  // off, no blink: nothing observable changes
  EXPECT_EQ(changes, 0);
  // The first smoothed frame changes several things at once, such as the seeded flag and the last
  // strength, yet signals once.
  engine.process(headAt(0), *harness.preferences, 1.0);
  EXPECT_EQ(changes, 1);
}
