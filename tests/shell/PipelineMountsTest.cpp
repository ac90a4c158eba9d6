#include "pipeline/ExpressionMappingController.h"
#include "platform/time/FakeClock.h"
#include "pipeline/PipelineFakes.h"
#include "pipeline/PipelineTestSupport.h"
#include "pipeline/TrackingPipelineHooks.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "shell/PipelineHost.h"
#include "shell/PipelineMounts.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// The application's long-lived objects with one pipeline behind every window, as the entry wires them.
struct Application {
  Application() { harness.preferences->smoothingStrength = 1.0; }

  TrackingPipelineHooks::Shared shared() { return {*harness.preferences, model, tuning, mapping, emotions, motion, meters, vts}; }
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
  RecordingSender ifacial, vmc;
  int builds = 0;
  PipelineMounts mounts{[this] {
    ++builds;
    return std::make_shared<PipelineHost>(shared(), ifacial, vmc);
  }};
};

// Two main windows mount their content (a language change adds a third mount for a moment).
struct TwoWindows {
  explicit TwoWindows(PipelineMounts& mounts) : first(mounts.mount()), second(mounts.mount()) {}
  std::shared_ptr<void> first, second;
};

}  // namespace

TEST(PipelineMounts, TwoWindowsRunTheChainOncePerSnapshot) {
  Application app;
  app.setMode("faceLink", "vts");
  TwoWindows windows(app.mounts);
  EXPECT_EQ(app.builds, 1);
  EXPECT_EQ(app.mounts.count(), 2);

  // A head turn ramp: the filter must see each frame once, or it weakens the smoothing.
  for (int i = 0; i < 10; ++i) {
    TrackingSnapshot frame = trackedFrame(0.01f * static_cast<float>(i));
    frame.angleYaw = 0.05f * static_cast<float>(i);
    app.model.publish(frame);
  }
  EXPECT_EQ(app.vts.sent.size(), 10u);
  EXPECT_EQ(app.emotions.ticks.size(), 10u);

  Application single;
  single.setMode("faceLink", "vts");
  auto only = single.mounts.mount();
  for (int i = 0; i < 10; ++i) {
    TrackingSnapshot frame = trackedFrame(0.01f * static_cast<float>(i));
    frame.angleYaw = 0.05f * static_cast<float>(i);
    single.model.publish(frame);
  }
  EXPECT_FLOAT_EQ(app.meters.latest().angleYaw, single.meters.latest().angleYaw);
}

TEST(PipelineMounts, TwoWindowsSendOnePacketPerInterpolatorTick) {
  Application app;
  app.setMode("faceLink", "vmc");
  TwoWindows windows(app.mounts);
  for (int tick = 0; tick < 20; ++tick) {
    app.model.publish(trackedFrame(0.02f * static_cast<float>(tick)));
    ASSERT_TRUE(app.motion.isRunning());
    app.clock.advance(time::Seconds(1.0 / 60));
  }
  EXPECT_EQ(app.vmc.sent.size(), 20u);
  EXPECT_TRUE(app.ifacial.sent.empty());
}

TEST(PipelineMounts, TheLastWindowTakesThePipelineDownAndANewOneBuildsItAgain) {
  Application app;
  app.setMode("faceLink", "vmc");
  {
    TwoWindows windows(app.mounts);
    windows.first.reset();
    EXPECT_TRUE(app.mounts.isBuilt());
    EXPECT_TRUE(app.motion.isRunning());
    EXPECT_EQ(app.model.calls.back(), "start");
  }
  EXPECT_FALSE(app.mounts.isBuilt());
  EXPECT_EQ(app.mounts.count(), 0);
  EXPECT_FALSE(app.motion.isRunning());
  EXPECT_EQ(app.model.calls.back(), "stop");

  auto reopened = app.mounts.mount();
  EXPECT_EQ(app.builds, 2);
  EXPECT_TRUE(app.motion.isRunning());
  app.model.publish(trackedFrame(0.3f));
  EXPECT_EQ(app.emotions.ticks.size(), 1u);
}

// The forwarder's routing is fixed when it is built: the host builds a new one on a routing change.
TEST(PipelineMounts, AModeOrProtocolChangeReroutesTheForwarder) {
  Application app;
  app.setMode("faceLink", "vmc");
  auto window = app.mounts.mount();
  auto tick = [&app](float jaw) {
    app.model.publish(trackedFrame(jaw));
    ASSERT_TRUE(app.motion.isRunning());
    app.clock.advance(time::Seconds(1.0 / 60));
  };
  struct Step {
    const char* mode;
    const char* protocol;
    bool toIFacial;
    bool toVMC;
  };
  const Step steps[] = {
      {"faceLink", "vmc", false, true},          {"faceLink", "ifacial", true, false},
      {"avatarStudio", "ifacial", false, false}, {"faceLink", "ifacial_vmc", true, false},
      {"faceLink", "vts", false, false},         {"", "vmc", false, true},
  };
  float jaw = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.mode) + " / " + s.protocol);
    app.setMode(s.mode, s.protocol);
    app.ifacial.sent.clear();
    app.vmc.sent.clear();
    tick(jaw += 0.05f);
    EXPECT_EQ(!app.ifacial.sent.empty(), s.toIFacial);
    EXPECT_EQ(!app.vmc.sent.empty(), s.toVMC);
  }
}
