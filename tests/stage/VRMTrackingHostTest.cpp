#include "stage/web/VRMTrackingHost.h"

#include "platform/defaults/DefaultsDomain.h"
#include "platform/time/FakeClock.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kanvel;
using kanvel::testing::TempDir;

namespace {

struct HostFixture : ::testing::Test {
  TempDir dir;
  time::FakeClock clock;
  platform::DefaultsDomain domain{"p", dir.path()};
  AppPreferences preferences{domain, std::make_shared<kanvel::testing::FakeAvatarSelection>()};
  TrackingSnapshotInterpolator motion60{clock};
  EmotionPatternController emotions{dir.path() / "emotions.json", clock};
  PanelLiveMeterStore meterStore;
  VRMExpressionCapability capability;
  VRMAssetStore models{domain, dir.path() / "user", dir.path() / "WebVRM"};
  BackgroundAssetStore backgrounds{domain, dir.path() / "user"};
  VRMTrackingHost host{{preferences, nullptr, motion60, emotions, meterStore, capability, models, backgrounds}, clock,
                       nullptr};
};

TEST_F(HostFixture, OnlyALowerCaseFaceWristSourceIsSentAsFace) {
  const std::pair<std::string, std::string> cases[] = {{"pose", "pose"}, {"Face", "pose"}, {"face", "face"}, {"x", "pose"}};
  for (const auto& [stored, sent] : cases) {
    preferences.poseWristSourceRaw.set(stored);
    EXPECT_EQ(host.gather().settings.poseWristSource, sent) << stored;
  }
}

TEST_F(HostFixture, AUserModelKeyWithoutItsFileLoadsTheSample) {
  domain.setBool(VRMAssetStore::kHasUserModelKey, true);
  EXPECT_EQ(host.gather().settings.modelPath, "models/sample.vrm");
  std::filesystem::create_directories(dir.path() / "user");
  std::ofstream(dir.path() / "user" / "current.vrm") << "glTF";
  EXPECT_EQ(host.gather().settings.modelPath, "user/current.vrm");
}

TEST_F(HostFixture, TheAvatarFollowsTheMeterStoreUntilTheInterpolatorHasATarget) {
  TrackingSnapshot stored;
  stored.tongueOut = 0.25f;
  meterStore.write(stored);
  EXPECT_EQ(host.gather().snapshot.tongueOut, 0.25f);
  TrackingSnapshot target;
  target.tongueOut = 0.75f;
  motion60.start();
  motion60.setTarget(target);
  EXPECT_EQ(host.gather().snapshot.tongueOut, 0.75f);
  motion60.stop();
  EXPECT_EQ(host.gather().snapshot.tongueOut, 0.25f);
}

TEST_F(HostFixture, AFailedReportKeepsTheModelNamesButClearsTheCapability) {
  host.handleExpressionsReady(true, {"happy", "BlendShape.CheekPuff"}, false);
  EXPECT_TRUE(capability.supportsPerfectSync.get());
  EXPECT_EQ(emotions.modelExpressionNames(), (std::vector<std::string>{"happy", "BlendShape.CheekPuff"}));
  host.handleExpressionsReady(false, {}, false);
  EXPECT_FALSE(capability.hasLoadedModel.get());
  EXPECT_EQ(emotions.modelExpressionNames().size(), 2u);
}

}  // namespace
