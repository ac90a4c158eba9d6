#include "shell/MainWindowRuntime.h"
#include "settings/L10n.h"
#include "support/FakeAvatarSelection.h"
#include "ShellFakes.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using namespace kanvel::testing;
using nlohmann::json;

namespace {

// One process worth of shared objects with any number of main windows over them.
class RuntimeFixture : public ::testing::Test, public FakeRuntimeControls {
 protected:
  void start(const json& stored) {
    std::ofstream(dir / "p.json") << stored.dump();
    domain = std::make_unique<platform::DefaultsDomain>("p", dir.path());
    preferences = std::make_unique<AppPreferences>(*domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  }
  // A pipeline that logs when it is built and taken down.
  PipelineMounts::Build loggedPipeline() {
    return [this] {
      log.add("pipeline.build");
      return std::shared_ptr<void>(new int(0), [this](void* p) {
        delete static_cast<int*>(p);
        log.add("pipeline.down");
      });
    };
  }
  std::unique_ptr<MainWindowRuntime> window(PipelineMounts* pipeline = nullptr) {
    return std::make_unique<MainWindowRuntime>(MainWindowRuntime::Ports{
        *preferences, pipeline ? *pipeline : mounts, session, ifacial, vmc, vts, video, clock, focus,
        [this] { log.add("tracker.apply"); }, [this] { log.add("postLaunch"); },
        [this](bool remapped) {
          log.add(remapped ? "dump.remapped" : "dump.raw");
          return dumpOutcome;
        },
        [this](const std::string& folder) {
          log.add("reveal " + folder);
          return revealFailure;
        }});
  }

  TempDir dir;
  std::unique_ptr<platform::DefaultsDomain> domain;
  std::unique_ptr<AppPreferences> preferences;
  PipelineMounts mounts{PipelineMounts::Build()};
  SidePanelSessionState session;
  DebugDumpOutcome dumpOutcome{true, "/dumps/20261215-230000", ""};
  std::optional<FolderNotShown> revealFailure;
};

json faceLink(const char* protocol) {
  return {{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "faceLink"}, {"output.protocol", protocol}};
}

}  // namespace

TEST_F(RuntimeFixture, AppearanceRunsExactlyTheOutputOfTheProtocol) {
  struct Case {
    const char* protocol;
    VTubeStudioStatusKind vtsBefore;
    bool prefer;
    bool ifacialAfter, vmcAfter;
    VTubeStudioStatusKind vtsAfter;
  };
  using S = VTubeStudioStatusKind;
  const Case cases[] = {
      {"ifacial", S::authenticated, true, true, false, S::disconnected},
      {"ifacial", S::waitingForPermission, true, true, false, S::disconnected},
      {"ifacial", S::error, true, true, false, S::error},  // the error stays visible
      {"vmc", S::connecting, false, false, true, S::disconnected},
      {"vts", S::error, true, false, false, S::connecting},
      {"vts", S::error, false, false, false, S::error},
      {"vts", S::authenticated, true, false, false, S::authenticated},
      {"both", S::disconnected, true, false, false, S::connecting},
      {"ifacial_vmc", S::disconnected, false, true, false, S::disconnected},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    start(faceLink(c.protocol));
    vts.status = c.vtsBefore;
    vts.prefer = c.prefer;
    vmc.sending = true;
    ifacial.sending = false;
    auto w = window();
    w->appear();
    EXPECT_EQ(ifacial.sending, c.ifacialAfter) << c.protocol;
    EXPECT_EQ(vmc.sending, c.vmcAfter) << c.protocol;
    EXPECT_EQ(vts.status, c.vtsAfter) << c.protocol;
    EXPECT_EQ(video.routes.back(), OutputRoute::off);
    EXPECT_TRUE(log.contains("postLaunch"));
    w.reset();  // the last window went away
    EXPECT_FALSE(ifacial.sending);
    EXPECT_FALSE(vmc.sending);
  }
}

TEST_F(RuntimeFixture, AProtocolTextThatResolvesTheSameFiresNothing) {
  start(faceLink("vts"));
  auto w = window();
  w->appear();
  log.calls.clear();
  preferences->outputProtocolRaw = "both";
  EXPECT_TRUE(log.calls.empty());
  preferences->outputProtocolRaw = "vmc";
  EXPECT_TRUE(vmc.sending);
  preferences->outputProtocolRaw = "vts";
  EXPECT_FALSE(vmc.sending);
}

// VTube Studio is tried again by itself exactly while the mode and the protocol send to it.
TEST_F(RuntimeFixture, AutomaticReconnectionFollowsTheModeAndTheProtocol) {
  start(faceLink("vts"));
  auto w = window();
  w->appear();
  EXPECT_TRUE(vts.autoReconnect);
  for (const auto& [protocol, wanted] : {std::pair{"vmc", false}, {"both", true}, {"ifacial", false}, {"vts", true}}) {
    preferences->outputProtocolRaw = protocol;
    EXPECT_EQ(vts.autoReconnect, wanted) << protocol;
  }
  preferences->applyUseMode(AppUseMode::avatarStudio);
  EXPECT_FALSE(vts.autoReconnect);
  preferences->applyUseMode(AppUseMode::faceLink);
  EXPECT_TRUE(vts.autoReconnect);
  w->disappear();  // the last window
  EXPECT_FALSE(vts.autoReconnect);
}

TEST_F(RuntimeFixture, AvatarStudioStopsOutputsAndRoutesAfterTheDelay) {
  start(faceLink("vmc"));
  preferences->avatarVideoDestinationRaw = "ndi";
  auto w = window();
  w->appear();
  ASSERT_TRUE(vmc.sending);
  video.routes.clear();

  preferences->applyUseMode(AppUseMode::avatarStudio);
  EXPECT_FALSE(vmc.sending);
  EXPECT_TRUE(video.routes.empty());
  clock.advance(time::Seconds(0.39));
  EXPECT_TRUE(video.routes.empty());
  clock.advance(time::Seconds(0.02));
  EXPECT_EQ(video.routes, (std::vector<OutputRoute>{OutputRoute::ndi}));
}

TEST_F(RuntimeFixture, SwitchingBackWithinTheDelayRoutesNoAvatarVideo) {
  start(faceLink("vts"));
  auto w = window();
  w->appear();
  preferences->applyUseMode(AppUseMode::avatarStudio);
  clock.advance(time::Seconds(0.2));
  preferences->applyUseMode(AppUseMode::faceLink);
  clock.advance(time::Seconds(1.0));
  for (OutputRoute route : video.routes) EXPECT_EQ(route, OutputRoute::off);
  EXPECT_FALSE(video.routes.empty());
}

TEST_F(RuntimeFixture, UnrecognisedDestinationRoutesToTheVirtualCameraWithTransparentCompositing) {
  start({{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "avatarStudio"},
         {"avatar.videoDestination", "Virtual"}, {"avatar.backgroundMode", "transparent"}});
  auto w = window();
  w->appear();
  clock.advance(time::Seconds(0.5));
  EXPECT_EQ(video.routes.back(), OutputRoute::virtualCamera);
  EXPECT_TRUE(video.composite);
  EXPECT_EQ(log.count("vcam.refresh"), 2u);  // appearance and the use-mode task
  EXPECT_EQ(log.count("ndi.refresh"), 2u);

  preferences->avatarVideoDestinationRaw = "syphon";
  clock.advance(time::Seconds(0.5));
  EXPECT_EQ(video.routes.back(), OutputRoute::syphon);
  EXPECT_FALSE(video.composite);
}

TEST_F(RuntimeFixture, OutputsStopOnlyWhenTheLastWindowCloses) {
  start(faceLink("ifacial"));
  auto first = window();
  auto second = window();
  first->appear();
  second->appear();
  EXPECT_EQ(mounts.count(), 2);
  first->disappear();
  EXPECT_TRUE(ifacial.sending);
  second->disappear();
  EXPECT_FALSE(ifacial.sending);
  EXPECT_EQ(log.count("vts.close"), 1u);
  EXPECT_EQ(video.routes.back(), OutputRoute::off);
  second->disappear();
  EXPECT_EQ(mounts.count(), 0);
}

// The windows' mounts are the pipeline's: the first builds it, and the last stops the outputs before
// it takes the pipeline down.
TEST_F(RuntimeFixture, WindowsHoldTheOnePipelineAndTheLastStopsOutputsFirst) {
  start(faceLink("vmc"));
  PipelineMounts pipeline{loggedPipeline()};
  auto first = window(&pipeline);
  auto second = window(&pipeline);
  first->appear();
  second->appear();
  EXPECT_EQ(log.count("pipeline.build"), 1u);
  EXPECT_EQ(pipeline.count(), 2);
  first->disappear();
  EXPECT_FALSE(log.contains("pipeline.down"));
  EXPECT_TRUE(vmc.sending);
  second->disappear();
  ASSERT_EQ(log.calls.back(), "pipeline.down");
  const auto down = std::find(log.calls.begin(), log.calls.end(), "pipeline.down");
  EXPECT_NE(std::find(log.calls.begin(), down, "vmc.stop"), down);
  EXPECT_FALSE(pipeline.isBuilt());
}

TEST_F(RuntimeFixture, FirstRunOpensTheWizardAndStartsNothing) {
  start({{"preview.visualizationMode", "2D Overlay"}});  // no use mode is derived from this
  auto w = window();
  w->appear();
  EXPECT_TRUE(w->showModeWizard.get());
  EXPECT_TRUE(w->modeWizardIsFirstRun());
  EXPECT_FALSE(log.contains("postLaunch"));
  EXPECT_FALSE(log.contains("ifacial.start"));
  EXPECT_FALSE(log.contains("tracker.apply"));

  preferences->acceptedPrivateAPIDisclaimer = true;
  preferences->outputProtocolRaw = "vmc";
  preferences->applyUseMode(AppUseMode::faceLink);
  w->modeWizardFinished();
  EXPECT_FALSE(w->showModeWizard.get());
  EXPECT_TRUE(vmc.sending);
  EXPECT_TRUE(log.contains("postLaunch"));

  preferences->requestModeWizard();
  EXPECT_TRUE(w->showModeWizard.get());
  EXPECT_FALSE(w->modeWizardIsFirstRun());
}

// The pipeline opens the camera, and Linux has no permission prompt in front of that: until the
// disclaimer is accepted no window mounts it, however many appear; leaving the wizard's first step
// mounts it for every window shown, once.
TEST_F(RuntimeFixture, TheCameraWaitsForTheDisclaimer) {
  start(json::object());
  PipelineMounts pipeline{loggedPipeline()};
  auto first = window(&pipeline);
  auto second = window(&pipeline);
  first->appear();
  second->appear();
  EXPECT_TRUE(first->showModeWizard.get());
  EXPECT_FALSE(pipeline.isBuilt());
  EXPECT_EQ(pipeline.count(), 0);

  preferences->acceptedPrivateAPIDisclaimer = true;
  EXPECT_EQ(log.count("pipeline.build"), 1u);
  EXPECT_EQ(pipeline.count(), 2);

  first->disappear();
  second->disappear();
  EXPECT_EQ(log.count("pipeline.down"), 1u);

  // A window that appears with the acceptance stored mounts at once.
  auto third = window(&pipeline);
  third->appear();
  EXPECT_EQ(log.count("pipeline.build"), 2u);
}

// A window shown before the acceptance holds no mount: closing it leaves the outputs of a window
// that does alone.
TEST_F(RuntimeFixture, AWindowWithoutAMountStopsNothingWhenItCloses) {
  start(faceLink("ifacial"));
  auto running = window();
  running->appear();
  ASSERT_TRUE(ifacial.sending);
  preferences->acceptedPrivateAPIDisclaimer = false;
  auto waiting = window();
  waiting->appear();
  EXPECT_EQ(mounts.count(), 1);
  waiting->disappear();
  EXPECT_TRUE(ifacial.sending);
  EXPECT_EQ(mounts.count(), 1);
}

TEST_F(RuntimeFixture, DebugDumpChoosesItsWriterAndSnapshot) {
  struct Case { json stored; const char* expectedCall; };
  const Case cases[] = {
      {faceLink("vts"), "dump.raw"},
      {faceLink("vmc"), "dump.remapped"},
      {{{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "avatarStudio"}, {"preview.visualizationMode", "2D Overlay"}}, "dump.remapped"},
      {{{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "avatarStudio"}, {"preview.visualizationMode", "SampleHead 3D"}}, nullptr},
  };
  for (const Case& c : cases) {
    log.calls.clear();
    start(c.stored);
    auto w = window();
    w->appear();
    preferences->debugDumpTick.increment();
    if (c.expectedCall) {
      EXPECT_TRUE(log.contains(c.expectedCall)) << c.stored.dump();
      EXPECT_EQ(preferences->lastDebugDumpPath.get(), "/dumps/20261215-230000");
      EXPECT_TRUE(log.contains("reveal /dumps/20261215-230000"));
    } else {
      EXPECT_FALSE(log.contains("dump.raw") || log.contains("dump.remapped"));
    }
  }
}

// The dump is written but no file manager shows its folder: the settings' readout says so, once per
// click, and a later click whose folder opens clears it.
TEST_F(RuntimeFixture, AFolderNoFileManagerCanShowIsSaidBesideTheButtonOnce) {
  start(faceLink("vts"));
  auto w = window();
  w->appear();
  revealFailure = FolderNotShown{true, "No application is registered as handling this file"};
  int told = 0;
  preferences->lastDebugDumpRevealError.signalChanged.connect([&](const std::string& text) { told += !text.empty(); });
  preferences->debugDumpTick.increment();
  EXPECT_EQ(preferences->lastDebugDumpPath.get(), "/dumps/20261215-230000");
  EXPECT_EQ(preferences->lastDebugDumpError.get(), "");
  EXPECT_EQ(preferences->lastDebugDumpRevealError.get(),
            L10n::t("debug.dump.no_file_manager", "/dumps/20261215-230000", revealFailure->systemWords));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(log.count("reveal /dumps/20261215-230000"), 1) << "one click, one dump, one try";
  revealFailure.reset();
  preferences->debugDumpTick.increment();
  EXPECT_EQ(preferences->lastDebugDumpRevealError.get(), "");
}

TEST_F(RuntimeFixture, AFailedDumpKeepsThePreviousPath) {
  start(faceLink("vts"));
  auto w = window();
  w->appear();
  preferences->debugDumpTick.increment();
  dumpOutcome = {false, "", "Downloads is not writable"};
  preferences->debugDumpTick.increment();
  EXPECT_EQ(preferences->lastDebugDumpPath.get(), "/dumps/20261215-230000");
  EXPECT_EQ(preferences->lastDebugDumpError.get(), "Downloads is not writable");
}

TEST_F(RuntimeFixture, CameraChoicesAreWrittenBackOnlyInManualMode) {
  start(faceLink("vts"));
  auto w = window();
  w->appear();
  w->cameraSelectedDeviceChanged("usb-1");
  EXPECT_EQ(preferences->selectedDeviceID.get(), "usb-1");
  w->cameraSelectedDeviceChanged("");
  EXPECT_EQ(preferences->selectedDeviceID.get(), "usb-1");
  w->cameraSelectionModeChanged(CameraSelectionMode::automatic);
  EXPECT_EQ(preferences->selectionModeRaw.get(), "automatic");
  w->cameraSelectedDeviceChanged("usb-2");
  EXPECT_EQ(preferences->selectedDeviceID.get(), "usb-1");
  w->cameraResolutionPresetChanged(CaptureResolutionPreset::hd720);
  EXPECT_EQ(preferences->resolutionPresetRaw.get(), "1280\u00D7720");
}

TEST_F(RuntimeFixture, SidePanelRebuildWaitsForTypingAndOpenEditors) {
  start(faceLink("vts"));
  auto w = window();
  w->appear();
  ASSERT_TRUE(preferences->showBlendshapePanel.get());
  clock.advance(time::Seconds(119));
  EXPECT_EQ(w->sidePanelRemountEpoch.get(), 0);
  clock.advance(time::Seconds(1));
  EXPECT_EQ(w->sidePanelRemountEpoch.get(), 1);
  EXPECT_EQ(focus.resigned, 1);

  focus.editing = true;
  clock.advance(time::Seconds(120));
  EXPECT_EQ(w->sidePanelRemountEpoch.get(), 1);
  focus.editing = false;
  session.blocksRemount = true;
  clock.advance(time::Seconds(120));
  EXPECT_EQ(w->sidePanelRemountEpoch.get(), 1);
  session.blocksRemount = false;
  clock.advance(time::Seconds(60));
  preferences->showBlendshapePanel = false;  // a toggle restarts the count
  preferences->showBlendshapePanel = true;
  clock.advance(time::Seconds(119));
  EXPECT_EQ(w->sidePanelRemountEpoch.get(), 1);
  clock.advance(time::Seconds(1));
  EXPECT_EQ(w->sidePanelRemountEpoch.get(), 2);
}
