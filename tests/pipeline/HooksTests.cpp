/*
 * Runs published snapshots through the mounted hooks and checks what each stage receives. A
 * snapshot is tuned first, and the tuned form goes to the meters and, for some settings, to VTS.
 * It is then remapped or passed on as it is to become the interpolator's target, which the
 * emotions receive too. Mode and protocol decide about smoothing, remapping and VTS. The hooks
 * react to snapshots and settings only between mount and unmount, so tests mount before
 * publishing.
 */
#include "pipeline/ExpressionMappingController.h"
#include "platform/time/FakeClock.h"
#include "pipeline/TrackingPipelineHooks.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "PipelineFakes.h"
#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// Wires real tuning, mapping, interpolation and meters to a fake source and recording sinks.
// Members are declared in dependency order: preferences, directory and clock come before the
// objects built from them.
class HooksFixture : public ::testing::Test {
 protected:
  HooksFixture() {
    // A profile that visibly changes jawOpen, so a remapped snapshot can be told from a tuned one.
    mapping.ensureChannels(trackedFrame());
    // The position in the profile is fixed by ensureChannels, which has to run first; the check on
    // the id catches a changed channel order.
    MappingChannel jaw = mapping.profile().channels.at(24);
    EXPECT_EQ(jaw.id, "jawOpen");
    jaw.inverted = true;
    mapping.updateChannel(jaw);
    harness.preferences->smoothingStrength = 1.0;
  }

  TrackingPipelineHooks::Shared shared() {
    // Filled by position, so the order must match the fields of Shared.
    return {*harness.preferences, model, tuning, mapping, emotions, motion, meters, vts};
  }
  void setMode(const char* mode, const char* protocol) {
    harness.preferences->useModeRaw = std::string(mode);
    harness.preferences->outputProtocolRaw = std::string(protocol);
  }

  PreferencesHarness harness;
  TempDir mappingDir;
  time::FakeClock clock{time::monotonicTime(100), time::wallTimeFromReferenceDate(100)};
  FakeSnapshotSource model;
  TrackingTuningEngine tuning{*harness.domain};
  ExpressionMappingController mapping{ExpressionMappingProfileStore(mappingDir.path()), clock};
  RecordingEmotions emotions;
  TrackingSnapshotInterpolator motion{clock};
  PanelLiveMeterStore meters;
  RecordingVTS vts;
};

}  // namespace

TEST_F(HooksFixture, ConfigurationTable) {
  struct Case {
    const char* mode;
    const char* protocol;
    bool smoothed;
    bool remapped;
    bool toVTS;
  };
  // In avatarStudio the protocol makes no difference: no smoothing, always remapped, nothing to
  // VTS. In the other modes "vts" and "both" send the unmapped snapshot to VTS, while the
  // remaining protocols listed get the mapping.
  const Case cases[] = {
      {"avatarStudio", "vts", false, true, false},  {"avatarStudio", "vmc", false, true, false},
      {"avatarStudio", "ifacial", false, true, false}, {"faceLink", "vts", true, false, true},
      {"", "vts", true, false, true},               {"faceLink", "both", true, false, true},
      {"faceLink", "ifacial", true, true, false},   {"faceLink", "ifacial_vmc", true, true, false},
      {"", "vmc", true, true, false},               {"bogus", "vmc", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " / " + c.protocol);
    setMode(c.mode, c.protocol);
    // Clears the filter, so the yaw of the previous case does not leak into this one.
    tuning.resetSmoothing();
    vts.sent.clear();
    emotions.ticks.clear();
    TrackingPipelineHooks hooks(shared());
    hooks.mount();

    TrackingSnapshot first = trackedFrame(0);
    first.blendshapes[8].value = 0.1f;  // eyeBlink_L inside the dead zone
    model.publish(first);
    // Only the yaw changes. The first snapshot gives the filter its history, which lets smoothing
    // pull the second yaw away from 0.6.
    TrackingSnapshot second = first;
    second.angleYaw = 0.6f;
    model.publish(second);

    const TrackingSnapshot tuned = meters.latest();
    // Head smoothing: filtered yaw only when smoothing is on.
    EXPECT_EQ(tuned.angleYaw != 0.6f, c.smoothed);
    // Blink correction in every configuration; the meters never see the mapping.
    EXPECT_EQ(blendshape(tuned, "eyeBlink_L"), 0);
    EXPECT_FLOAT_EQ(blendshape(tuned, "jawOpen"), blendshape(second, "jawOpen"));

    // The target is read rather than the output, which would still be on its way there and would
    // hide the exact mapping result.
    const float targetJaw = blendshape(motion.target(), "jawOpen");
    // The inverted channel turns a value v into 1 - v, so 0.3 would become 0.7.
    EXPECT_FLOAT_EQ(targetJaw, c.remapped ? 1 - blendshape(tuned, "jawOpen") : blendshape(tuned, "jawOpen"));
    ASSERT_EQ(emotions.ticks.size(), 2u);
    EXPECT_EQ(emotions.ticks.back(), motion.target());
    EXPECT_EQ(vts.sent.size(), c.toVTS ? 2u : 0u);
    if (c.toVTS) {
      // VTS gets the snapshot from before the mapping, the same one the meters hold.
      EXPECT_EQ(vts.sent.back(), tuned);
    }
    hooks.unmount();
  }
}

TEST_F(HooksFixture, VTSGetsTheStoredARKitFlag) {
  setMode("faceLink", "vts");
  harness.preferences->injectARKitCustomParams = true;
  TrackingPipelineHooks hooks(shared());
  hooks.mount();
  model.publish(trackedFrame(0.1f));
  ASSERT_EQ(vts.flags.size(), 1u);
  EXPECT_TRUE(vts.flags[0]);
}

TEST_F(HooksFixture, EqualSnapshotsStartNoChain) {
  setMode("faceLink", "vmc");
  TrackingPipelineHooks hooks(shared());
  hooks.mount();
  model.publish(trackedFrame(0.1f));
  // Forcing delivers an equal snapshot, so it is the comparison of values that keeps the tick
  // count at one.
  model.publish(trackedFrame(0.1f), /*force=*/true);
  EXPECT_EQ(emotions.ticks.size(), 1u);
  model.publish(trackedFrame(0.2f));
  EXPECT_EQ(emotions.ticks.size(), 2u);
}

TEST_F(HooksFixture, TheNextSnapshotUsesAChangedProfile) {
  setMode("faceLink", "vmc");
  TrackingPipelineHooks hooks(shared());
  hooks.mount();
  model.publish(trackedFrame(0));
  MappingChannel jaw = mapping.profile().channels.at(24);
  // Undoes the inversion and doubles the range, so v maps to 2v. A profile remembered from mount
  // time would still give 1 - v.
  jaw.inverted = false;
  jaw.outMapMax = 2;
  mapping.updateChannel(jaw);
  // The snapshot has to differ from the last one, since an equal one would not run the chain.
  model.publish(trackedFrame(0.01f));
  EXPECT_FLOAT_EQ(blendshape(motion.target(), "jawOpen"), 2 * blendshape(meters.latest(), "jawOpen"));
}

// The shell keeps one pipeline for all its windows (its own mount counter); the hooks start and stop with it.
TEST_F(HooksFixture, MountStartsAndUnmountStops) {
  {
    // The inner scope destroys the hooks while they are mounted, which the checks after it rely
    // on.
    TrackingPipelineHooks hooks(shared());
    hooks.mount();
    EXPECT_TRUE(motion.isRunning());
    // A second mount of the same hooks starts nothing more.
    hooks.mount();
    EXPECT_EQ(model.calls, (std::vector<std::string>{"start"}));

    hooks.unmount();
    EXPECT_FALSE(hooks.isMounted());
    EXPECT_FALSE(motion.isRunning());
    EXPECT_EQ(model.calls.back(), "stop");

    // Unmounting again stops once more.
    hooks.unmount();
    EXPECT_EQ(model.calls.back(), "stop");

    // Remounting starts tracking again.
    hooks.mount();
    EXPECT_TRUE(motion.isRunning());
    EXPECT_EQ(model.calls.back(), "start");
  }
  // Destroying mounted hooks stops tracking.
  EXPECT_FALSE(motion.isRunning());
  EXPECT_EQ(model.calls.back(), "stop");
}

TEST_F(HooksFixture, TrackingSettingsAreReappliedOnRealChangesWhileMounted) {
  TrackingPipelineHooks hooks(shared());
  harness.preferences->faceLossHoldSeconds = 3.0;  // not mounted: nothing
  hooks.mount();
  // Drops the "start" recorded by mounting, so that only calls caused by settings remain.
  model.calls.clear();

  // Writing back the current value is not a change and must not reapply the settings.
  harness.preferences->faceLossHoldSeconds = harness.preferences->faceLossHoldSeconds.get();
  EXPECT_TRUE(model.calls.empty());
  harness.preferences->faceLossHoldSeconds = 4.5;
  harness.preferences->handTrackingEnabled = !harness.preferences->handTrackingEnabled.get();
  harness.preferences->poseTrackingEnabled = !harness.preferences->poseTrackingEnabled.get();
  harness.preferences->smoothingStrength = 0.3;  // not one of the three
  // One call for each of the three tracking settings, and none for the smoothing strength.
  EXPECT_EQ(model.calls, (std::vector<std::string>{"apply", "apply", "apply"}));

  hooks.unmount();
  model.calls.clear();
  harness.preferences->faceLossHoldSeconds = 1.0;
  // After unmounting, snapshots are ignored as well as settings. None was published while mounted,
  // so the tick list must be empty.
  model.publish(trackedFrame(0.3f));
  EXPECT_TRUE(model.calls.empty());
  EXPECT_TRUE(emotions.ticks.empty());
}

TEST_F(HooksFixture, TheSnapshotPresentAtMountTriggersNothing) {
  setMode("faceLink", "vmc");
  // Published before mounting: the hooks wait for the next change instead of processing the
  // snapshot already there.
  model.publish(trackedFrame(0.4f));
  TrackingPipelineHooks hooks(shared());
  hooks.mount();
  EXPECT_TRUE(emotions.ticks.empty());
}
