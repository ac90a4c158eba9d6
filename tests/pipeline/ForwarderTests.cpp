/*
 * Checks which recording sender receives the interpolated tracking outputs as the stored mode and
 * protocol vary, and that unchanged outputs are not sent again. A test sets the preferences and
 * feeds targets to a real interpolator whose ticks come from a hand-driven clock. Outputs then
 * pass through the forwarder into the senders' sent lists, which the tests count. The forwarder
 * has to exist before the first target, because that target already produces an output.
 */
#include "pipeline/TrackingOutputForwarder.h"
#include "platform/time/FakeClock.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "PipelineFakes.h"
#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

class ForwarderFixture : public ::testing::Test {
 protected:
  // A fresh store migrates to Dudadu Zivode; the routing follows the mode, so Face Link is stated.
  ForwarderFixture() { harness.preferences->useModeRaw = std::string("faceLink"); }
  std::unique_ptr<TrackingOutputForwarder> forwarder() {
    return std::make_unique<TrackingOutputForwarder>(
        harness.preferences->outputRouting(), motion,
        std::vector<TrackingOutputForwarder::RoutedSender>{{TrackingSenderKind::iFacialMocap, ifacial},
                                                            {TrackingSenderKind::vmc, vmc}});
  }
  // Two different outputs: the first target snaps, the second is reached by one tick.
  void produceTwoOutputs() {
    motion.setTarget(trackedFrame(0));
    // The value must differ from the first target, or the tick would leave the output unchanged
    // and only one send would be counted. The tick also needs motion to be started.
    motion.setTarget(trackedFrame(0.05f));
    clock.advance(time::Seconds(1.0 / 60));
  }

  PreferencesHarness harness;
  time::FakeClock clock{time::monotonicTime(50), time::wallTimeFromReferenceDate(50)};
  // Takes the clock, so the clock has to be declared, and therefore constructed, before it.
  TrackingSnapshotInterpolator motion{clock};
  RecordingSender ifacial;
  RecordingSender vmc;
};

}  // namespace

TEST_F(ForwarderFixture, SendsToTheSenderOfTheResolvedProtocolOnly) {
  struct Case {
    const char* stored;
    size_t toIFacial;
    size_t toVMC;
  };
  // Matching is exact: "VMC" in capitals reaches neither sender, and "ifacial_vmc" goes to the
  // iFacialMocap sender alone.
  const Case cases[] = {
      {"ifacial", 2, 0}, {"ifacial_vmc", 2, 0}, {"vmc", 0, 2}, {"vts", 0, 0},  {"both", 0, 0},
      {"all", 0, 0},     {"vts_vmc", 0, 0},     {"", 0, 0},    {"VMC", 0, 0},
  };
  for (const Case& c : cases) {
    ifacial.sent.clear();
    vmc.sent.clear();
    // stop() forgets the previous case's target, so the first target snaps again and each case
    // yields exactly two outputs.
    motion.stop();
    motion.start();
    harness.preferences->outputProtocolRaw = std::string(c.stored);
    auto f = forwarder();
    produceTwoOutputs();
    EXPECT_EQ(ifacial.sent.size(), c.toIFacial) << c.stored;
    EXPECT_EQ(vmc.sent.size(), c.toVMC) << c.stored;
    // back() on an empty vector is undefined, so the content is compared only where sends are
    // expected.
    if (c.toIFacial) {
      EXPECT_EQ(ifacial.sent.back(), motion.output());
    }
  }
}

TEST_F(ForwarderFixture, NothingInAvatarStudio) {
  harness.preferences->outputProtocolRaw = std::string("vmc");
  harness.preferences->useModeRaw = std::string("avatarStudio");
  auto f = forwarder();
  motion.start();
  produceTwoOutputs();
  EXPECT_TRUE(vmc.sent.empty());
  EXPECT_TRUE(ifacial.sent.empty());
}

TEST_F(ForwarderFixture, SendsUnlessAvatarStudio) {
  harness.preferences->outputProtocolRaw = std::string("vmc");
  // "AvatarStudio" differs from the blocking value only in case and still sends, as do an empty
  // and an unknown mode.
  for (const char* mode : {"faceLink", "", "somethingElse", "AvatarStudio"}) {
    vmc.sent.clear();
    motion.stop();
    motion.start();
    harness.preferences->useModeRaw = std::string(mode);
    auto f = forwarder();
    produceTwoOutputs();
    EXPECT_EQ(vmc.sent.size(), 2u) << mode;
  }
}

TEST_F(ForwarderFixture, EqualOutputsSendNothing) {
  harness.preferences->outputProtocolRaw = std::string("vmc");
  auto f = forwarder();
  motion.start();
  motion.setTarget(trackedFrame(0));
  // The snap is sent from within setTarget, before the clock has moved.
  ASSERT_EQ(vmc.sent.size(), 1u);
  for (int i = 0; i < 10; ++i) {
    clock.advance(time::Seconds(1.0 / 60));
  }
  EXPECT_EQ(vmc.sent.size(), 1u);
  // The same target again changes nothing either.
  motion.setTarget(trackedFrame(0));
  clock.advance(time::Seconds(1.0 / 60));
  EXPECT_EQ(vmc.sent.size(), 1u);
}

TEST_F(ForwarderFixture, AHeadRotationSettlesAndThenSendsNothing) {
  harness.preferences->outputProtocolRaw = std::string("ifacial");
  auto f = forwarder();
  motion.start();
  TrackingSnapshot a = trackedFrame(0);
  // A turn of 0.2 rad about the y axis (cos 0.2 = 0.98007, sin 0.2 = 0.19867); b below is the same
  // turn by 0.6 rad.
  a.poseRotation = {0.9800666f, 0, 0.1986693f, 0, 1, 0, -0.1986693f, 0, 0.9800666f};
  TrackingSnapshot b = a;
  b.poseRotation = {0.8253356f, 0, 0.5646425f, 0, 1, 0, -0.5646425f, 0, 0.8253356f};
  motion.setTarget(a);
  motion.setTarget(b);
  // Ten seconds of ticks. Each closes about 0.315 of the gap, so the 0.4 rad shrinks to roughly
  // 1e-7 after 40 ticks; what remains to be shown is that float rounding does not keep the output
  // flickering.
  for (int i = 0; i < 600; ++i) {
    clock.advance(time::Seconds(1.0 / 60));
  }
  const size_t settled = ifacial.sent.size();
  for (int i = 0; i < 60; ++i) {
    clock.advance(time::Seconds(1.0 / 60));
  }
  EXPECT_EQ(ifacial.sent.size(), settled);
}
