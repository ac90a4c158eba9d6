/*
 * Checks how the tracking host collects its inputs from preferences, asset stores, the motion
 * interpolator and the meter store, and how it passes on a model's expression report. Tests change
 * a source and then call gather(), which reads the sources afresh, or refresh(), which hands the
 * gathered inputs to a callback. Files and stored defaults live in a temporary folder belonging to
 * each test.
 */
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

// Member order matters: the host is built from the members above it, so it comes last and is
// destroyed first. It has no apply callback, so tests on this host look at gather() instead.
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
  // The comparison is exact; "Face" and unknown values fall back to pose.
  const std::pair<std::string, std::string> cases[] = {{"pose", "pose"}, {"Face", "pose"}, {"face", "face"}, {"x", "pose"}};
  for (const auto& [stored, sent] : cases) {
    preferences.poseWristSourceRaw.set(stored);
    EXPECT_EQ(host.gather().settings.poseWristSource, sent) << stored;
  }
}

TEST_F(HostFixture, AUserModelKeyWithoutItsFileLoadsTheSample) {
  // The stored flag alone is not enough: the file is looked for on each gather, so the same host
  // switches to the user model once it exists.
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
  // No clock is moved after setTarget, so the first target shows at once instead of being blended
  // in from 0.25.
  EXPECT_EQ(host.gather().snapshot.tongueOut, 0.75f);
  motion60.stop();
  // Stopping drops the interpolator's target, and the value still held in the meter store shows
  // again.
  EXPECT_EQ(host.gather().snapshot.tongueOut, 0.25f);
}

TEST_F(HostFixture, AFailedReportKeepsTheModelNamesButClearsTheCapability) {
  host.handleExpressionsReady(true, {"happy", "BlendShape.CheekPuff"}, false);
  EXPECT_TRUE(capability.supportsPerfectSync.get());
  EXPECT_EQ(emotions.modelExpressionNames(), (std::vector<std::string>{"happy", "BlendShape.CheekPuff"}));
  // The failed report brings an empty name list, which must not replace the two names already
  // stored.
  host.handleExpressionsReady(false, {}, false);
  EXPECT_FALSE(capability.hasLoadedModel.get());
  EXPECT_EQ(emotions.modelExpressionNames().size(), 2u);
}

// Each refresh hands on what the sources hold now, however the previous refresh's inputs looked:
// texts that shrink or vanish leave nothing of their earlier value behind.
TEST_F(HostFixture, EveryRefreshCarriesTheSourcesAsTheyAreNow) {
  std::vector<VRMWebSettings> applied;
  // A second host over the same sources, this time with a callback that records the settings of
  // each refresh.
  VRMTrackingHost refreshing{{preferences, nullptr, motion60, emotions, meterStore, capability, models, backgrounds}, clock,
                             [&](const VRMWebInputs& inputs) { applied.push_back(inputs.settings); }};
  const auto userFolder = dir.path() / "user";
  std::filesystem::create_directories(userFolder);
  // Steps build on each other, so their order matters; the empty first one records the untouched
  // state as a baseline.
  const std::function<void()> steps[] = {
      [] {},
      [&] {
        domain.setBool(BackgroundAssetStore::kHasImageKey, true);
        domain.setString(BackgroundAssetStore::kExtensionKey, "jpeg");
        std::ofstream(userFolder / "background.jpeg") << "jpeg";
        preferences.avatarBackgroundColorHex.set("#A0B0C0");
        preferences.poseWristSourceRaw.set("face");
      },
      [&] {
        // Only the file goes; the image key stays true, so the path must vanish because the file
        // is checked.
        std::filesystem::remove(userFolder / "background.jpeg");
        preferences.avatarBackgroundColorHex.set("#102030");
        preferences.poseWristSourceRaw.set("pose");
      },
      [&] {
        domain.setBool(VRMAssetStore::kHasUserModelKey, true);
        std::ofstream(userFolder / "current.vrm") << "glTF";
      },
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i]();
    refreshing.refresh();
    // Exactly one callback per refresh, made before refresh() returns. This also guards the back()
    // call below.
    ASSERT_EQ(applied.size(), i + 1);
    EXPECT_EQ(applied.back(), refreshing.gather().settings) << "step " << i;
  }
  // The index into applied equals the step number, so entry 1 is the state after the background
  // was added.
  EXPECT_EQ(applied[1].backgroundImagePath, "user/background.jpeg");
  EXPECT_EQ(applied[2].backgroundImagePath, std::nullopt);
  EXPECT_EQ(applied[2].backgroundColorHex, "#102030");
  EXPECT_EQ(applied[3].modelPath, "user/current.vrm");
}

}  // namespace
