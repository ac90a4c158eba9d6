#include "PreferencesFixture.h"
#include "VideoOutputFakes.h"
#include "preferences/VirtualCameraPanePresenter.h"
#include "platform/cmio/CameraDevice.h"
#include "platform/cmio/CameraMessage.h"
#include "settings/L10n.h"
#include "support/VRMFixtures.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;
using Route = VirtualCameraManager::OutputRoute;
using Phase = VirtualCameraManager::ExtensionPhase;
using Section = VirtualCameraPanePresenter::Section;

namespace {

struct PaneFixture {
  PaneFixture() : backgrounds(f.domain, f.dir / "user") {}
  VirtualCameraPanePresenter& pane() {
    if (!presenter) {
      presenter.emplace(f.preferences, video.vcam, backgrounds, intake, [this] { ++availabilityRefreshes; });
    }
    return *presenter;
  }
  PreferencesFixture f;
  VideoOutputs video;
  BackgroundAssetStore backgrounds;
  AvatarFileIntake intake{AvatarFileIntake::inlineRunner()};
  int availabilityRefreshes = 0;
  std::optional<VirtualCameraPanePresenter> presenter;
};

}  // namespace

// Without the frame channel's extension frames still go out, more slowly: the pane says why, for any
// destination that carries video.
TEST(VirtualCameraPanePresenter, ARefusedFrameChannelIsSaidWhereVideoGoesOut) {
  L10n::setOverrideLocale("en");
  const files::RefusedFile refused{"/home/ada/src/kanvel/build/lib/kanvel/web-extensions",
                                   {files::LibraryRefusal::writableByOthers, {}, "/home/ada/src"}};
  using D = AvatarVideoDestination;
  for (D destination : {D::virtualCamera, D::ndi, D::syphon}) {
    const std::string note = VirtualCameraPanePresenter::frameRouteNote(destination, refused);
    EXPECT_NE(note.find("web-extensions"), std::string::npos) << note;
    EXPECT_NE(note.find("chmod go-w /home/ada/src"), std::string::npos) << note;
    EXPECT_EQ(VirtualCameraPanePresenter::frameRouteNote(destination, std::nullopt), "");
  }
  EXPECT_EQ(VirtualCameraPanePresenter::frameRouteNote(D::none, refused), "") << "no video, no route to speak of";
  L10n::setOverrideLocale(std::nullopt);
}

TEST(VirtualCameraPanePresenter, StoredDestinationDecidesPickerRouteMirrorAndSection) {
  struct Case {
    std::string stored;
    AvatarVideoDestination shown;
    Route route;
    bool mirrorEnabled;
    Section section;
  };
  const Case cases[] = {
      {"none", AvatarVideoDestination::none, Route::off, false, Section::none},
      {"virtualCamera", AvatarVideoDestination::virtualCamera, Route::virtualCamera, true, Section::cameraExtension},
      {"ndi", AvatarVideoDestination::ndi, Route::ndi, true, Section::ndi},
      {"syphon", AvatarVideoDestination::syphon, Route::syphon, true, Section::syphon},
      {"spout", AvatarVideoDestination::virtualCamera, Route::virtualCamera, true, Section::cameraExtension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PaneFixture p;
    p.f.preferences.avatarVideoDestinationRaw = c.stored;
    EXPECT_EQ(p.pane().destination(), c.shown);
    EXPECT_EQ(p.pane().mirrorEnabled(), c.mirrorEnabled);
    EXPECT_EQ(p.pane().section(), c.section);
    // No service has said that anybody sees the camera: its caption does not claim it.
    EXPECT_EQ(p.pane().destinationSummary(), c.shown == AvatarVideoDestination::virtualCamera
                                                 ? L10n::t("avatar.destination.virtual_camera.summary_unseen")
                                                 : summary(c.shown));
    p.pane().appear();
    EXPECT_EQ(p.video.vcam.outputRoute.get(), c.route);
    EXPECT_EQ(p.availabilityRefreshes, 1);
  }
}

TEST(VirtualCameraPanePresenter, ChoosingFrameSharingMakesOnlyTheDefaultBackgroundTransparent) {
  struct Case {
    std::string backgroundBefore;
    AvatarVideoDestination chosen;
    std::string backgroundAfter;
  };
  const Case cases[] = {
      {"default", AvatarVideoDestination::ndi, "transparent"},
      {"default", AvatarVideoDestination::syphon, "transparent"},
      {"something old", AvatarVideoDestination::ndi, "transparent"},
      {"color", AvatarVideoDestination::ndi, "color"},
      {"image", AvatarVideoDestination::syphon, "image"},
      {"default", AvatarVideoDestination::virtualCamera, "default"},
      {"default", AvatarVideoDestination::none, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backgroundBefore + " → " + std::string(rawValue(c.chosen)));
    PaneFixture p;
    p.f.preferences.avatarBackgroundModeRaw = c.backgroundBefore;
    p.pane().setDestination(c.chosen);
    EXPECT_EQ(p.f.preferences.avatarVideoDestinationRaw.get(), rawValue(c.chosen));
    EXPECT_EQ(p.f.preferences.avatarBackgroundModeRaw.get(), c.backgroundAfter);
    EXPECT_EQ(p.video.vcam.outputRoute.get(), VirtualCameraPanePresenter::routeFor(c.chosen));
  }
}

TEST(VirtualCameraPanePresenter, CompositingOntoBlackFollowsTransparentBackgroundOnTheVirtualCameraOnly) {
  PaneFixture p;
  p.f.preferences.avatarVideoDestinationRaw = std::string("virtualCamera");
  p.pane().setBackgroundMode(AvatarBackgroundMode::transparent);
  EXPECT_TRUE(p.video.vcam.compositeTransparentOntoBlack);
  EXPECT_EQ(p.f.preferences.avatarBackgroundModeRaw.get(), "transparent");

  p.pane().setDestination(AvatarVideoDestination::ndi);
  EXPECT_FALSE(p.video.vcam.compositeTransparentOntoBlack);

  p.pane().setDestination(AvatarVideoDestination::virtualCamera);
  EXPECT_TRUE(p.video.vcam.compositeTransparentOntoBlack);

  // A mode change does not re-apply the route: the sink is not started again.
  const int sinkStarts = p.video.sink.starts;
  p.pane().setBackgroundMode(AvatarBackgroundMode::color);
  EXPECT_FALSE(p.video.vcam.compositeTransparentOntoBlack);
  EXPECT_EQ(p.video.sink.starts, sinkStarts);

  // An unrecognised destination counts as the virtual camera.
  p.f.preferences.avatarVideoDestinationRaw = std::string("spout");
  p.pane().setBackgroundMode(AvatarBackgroundMode::transparent);
  EXPECT_TRUE(p.video.vcam.compositeTransparentOntoBlack);
}

TEST(VirtualCameraPanePresenter, MirrorIsStoredAndPushedAndReappliedOnAppearance) {
  PaneFixture p;
  p.pane().setMirror(true);
  EXPECT_TRUE(p.f.preferences.virtualCameraMirror.get());
  EXPECT_TRUE(p.video.vcam.mirrorOutput.get());

  p.video.vcam.mirrorOutput = false;  // someone else changed the manager
  p.pane().appear();
  EXPECT_TRUE(p.video.vcam.mirrorOutput.get());
}

TEST(VirtualCameraPanePresenter, SwatchesInOrderAndAPressStoresItsColour) {
  PaneFixture p;
  std::vector<std::string> labels;
  for (const auto& swatch : VirtualCameraPanePresenter::swatches()) labels.emplace_back(swatch.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Gray", "Green", "Blue", "Magenta"}));
  p.pane().pickSwatch(VirtualCameraPanePresenter::swatches()[2]);
  EXPECT_EQ(p.f.preferences.avatarBackgroundColorHex.get(), "#0044FF");
}

TEST(VirtualCameraPanePresenter, ImageChoiceInstallsOrKeepsEverythingOnFailure) {
  PaneFixture p;
  p.f.preferences.avatarBackgroundModeRaw = std::string("color");
  EXPECT_EQ(p.pane().backgroundFileLabel(), L10n::t("avatar.background.none"));
  EXPECT_FALSE(p.pane().canClearImage());

  const auto unsupported = p.f.dir / "notes.gif";
  std::ofstream(unsupported) << "GIF89a";
  p.pane().beginImageChoice();
  p.pane().installBackgroundImage(unsupported);
  EXPECT_EQ(p.pane().pickError(), L10n::t("avatar.background.unsupported"));
  EXPECT_EQ(p.f.preferences.avatarBackgroundModeRaw.get(), "color");
  EXPECT_FALSE(p.f.preferences.avatarBackgroundHasImage.get());

  const auto image = p.f.dir / "Stage Backdrop.png";
  std::ofstream(image) << kanvel::testing::vrm_fixture::png(1920, 1080);
  p.pane().beginImageChoice();
  EXPECT_EQ(p.pane().pickError(), std::nullopt);
  p.pane().installBackgroundImage(image);
  EXPECT_EQ(p.f.preferences.avatarBackgroundModeRaw.get(), "image");
  EXPECT_TRUE(p.f.preferences.avatarBackgroundHasImage.get());
  EXPECT_EQ(p.pane().backgroundFileLabel(), p.backgrounds.displayName());
  EXPECT_NE(p.pane().backgroundFileLabel(), L10n::t("avatar.background.none"));
  EXPECT_TRUE(p.pane().canClearImage());

  p.pane().clearBackgroundImage();
  EXPECT_EQ(p.f.preferences.avatarBackgroundModeRaw.get(), "default");
  EXPECT_EQ(p.f.preferences.avatarBackgroundDisplayName.get(), "");
  EXPECT_FALSE(p.f.preferences.avatarBackgroundHasImage.get());
}

TEST(VirtualCameraPanePresenter, StatusTextStreamingOnlyWhenTheSinkRunsOnTheVirtualCameraRoute) {
  struct Case {
    bool sinkRunning;
    Route route;
    Phase phase;
    std::string key;
  };
  const Case cases[] = {
      {true, Route::virtualCamera, Phase::installed, "settings.vcam.streaming"},
      {true, Route::ndi, Phase::installed, "settings.vcam.installed"},
      {false, Route::virtualCamera, Phase::awaitingApproval, "settings.vcam.awaiting_approval"},
      {false, Route::off, Phase::unknown, "settings.vcam.unknown"},
      {false, Route::off, Phase::notInstalled, "settings.vcam.not_installed"},
      {false, Route::off, Phase::needsReboot, "settings.vcam.needs_reboot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PaneFixture p;
    p.video.vcam.isSinkRunning = c.sinkRunning;
    p.video.vcam.outputRoute = c.route;
    p.video.vcam.extensionPhase = c.phase;
    EXPECT_EQ(p.pane().statusKey(), c.key);
    EXPECT_EQ(p.pane().showsOpenSettings(), c.phase == Phase::awaitingApproval);
  }
}

// While frames go out the status names the readers the camera service reaches; with none (no
// PipeWire daemon, no v4l2loopback device) it says so and what to do, never plainly "streaming".
TEST(VirtualCameraPanePresenter, TheStatusNamesTheReadersTheCameraReaches) {
  using cmio::kPublishedToPipeWire, cmio::kPublishedToV4L2Loopback, cmio::kPublishingToPipeWire;
  struct Case {
    std::optional<uint32_t> publishers;  // none: the service has not described itself yet
    std::string key;
    bool problem;
  };
  const Case cases[] = {
      {std::nullopt, "settings.vcam.streaming", false},
      {kPublishedToPipeWire, "settings.vcam.streaming_pipewire", false},
      {kPublishedToPipeWire | kPublishedToV4L2Loopback, "settings.vcam.streaming_pipewire_loopback", false},
      {kPublishedToV4L2Loopback, "settings.vcam.streaming_loopback", false},
      {kPublishingToPipeWire, "settings.vcam.streaming_starting", false},
      {0u, "settings.vcam.streaming_unseen", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PaneFixture p;
    p.video.vcam.extensionPhase = Phase::installed;
    p.video.sink.reachAnswer =
        c.publishers ? std::optional(CameraReach::fromDescription(*c.publishers, "the service's words")) : std::nullopt;
    p.video.vcam.applyOutputRoute(Route::virtualCamera);
    ASSERT_TRUE(p.video.vcam.isSinkRunning.get());
    EXPECT_EQ(p.pane().statusKey(), c.key);
    EXPECT_EQ(p.pane().reachProblem(), c.problem ? std::optional(L10n::t("settings.vcam.no_reader_fix")) : std::nullopt);
  }

  // The reach is read again at each sink check: a PipeWire daemon started later is seen.
  PaneFixture p;
  p.video.vcam.extensionPhase = Phase::installed;
  p.video.sink.reachAnswer = CameraReach::fromDescription(0, "not on PipeWire: no PipeWire daemon is running");
  p.video.vcam.applyOutputRoute(Route::virtualCamera);
  EXPECT_EQ(p.pane().statusKey(), "settings.vcam.streaming_unseen");
  p.video.sink.reachAnswer = CameraReach::fromDescription(kPublishedToPipeWire, "PipeWire node");
  p.video.clock.advance(VirtualCameraManager::kSinkCheckInterval);
  EXPECT_EQ(p.pane().statusKey(), "settings.vcam.streaming_pipewire");
  EXPECT_EQ(p.pane().reachProblem(), std::nullopt);
  p.video.vcam.applyOutputRoute(Route::off);
  EXPECT_EQ(p.video.vcam.cameraReach.get(), std::nullopt);
}

// Only what applies to the phase is offered, and the pane's own error text does not send the user
// to the pane they are in.
TEST(VirtualCameraPanePresenter, TheButtonsFollowThePhaseAndTheErrorSpeaksOfThisPane) {
  struct Case {
    Phase phase;
    bool install;
    bool reinstallAndUninstall;
  };
  const Case cases[] = {
      {Phase::unknown, false, false},  {Phase::notInstalled, true, false}, {Phase::needsReboot, true, false},
      {Phase::installed, false, true}, {Phase::awaitingApproval, false, true},
  };
  for (const Case& c : cases) {
    PaneFixture p;
    p.video.vcam.extensionPhase = c.phase;
    EXPECT_EQ(p.pane().offersInstall(), c.install) << static_cast<int>(c.phase);
    EXPECT_EQ(p.pane().offersReinstallAndUninstall(), c.reinstallAndUninstall) << static_cast<int>(c.phase);
  }

  PaneFixture p;
  p.video.sink.startSucceeds = false;
  p.video.vcam.applyOutputRoute(Route::virtualCamera);
  ASSERT_TRUE(p.video.vcam.serviceUnreachable());
  EXPECT_EQ(p.pane().extensionError(), L10n::t("settings.vcam.service_unreachable_here"));
  EXPECT_NE(L10n::t("settings.vcam.service_unreachable_here"), L10n::t("settings.vcam.service_unreachable"));
  // Worded when shown: the same failure reads in Japanese once the language changed.
  L10n::setOverrideLocale(std::string("en"));
  const auto english = p.pane().extensionError();
  L10n::setOverrideLocale(std::string("ja"));
  EXPECT_EQ(p.pane().extensionError(), L10n::t("settings.vcam.service_unreachable_here"));
  EXPECT_NE(p.pane().extensionError(), english);
  L10n::setOverrideLocale(std::nullopt);
}

// The status, the caption above it and the note under it say what the service does, whoever
// started it: a service started by hand runs though nothing is installed, a program holding its
// socket is not "installed", and "other applications see the avatar" only once some reader does.
TEST(VirtualCameraPanePresenter, StatusAndCaptionFollowWhatTheServiceDid) {
  const CameraReach pipeWire = CameraReach::fromDescription(cmio::kPublishedToPipeWire, "PipeWire node");
  const CameraReach none = CameraReach::fromDescription(0, "not on PipeWire: no PipeWire daemon is running");
  struct Case {
    const char* name;
    Phase phase;
    std::optional<CameraReach> probed;  // none: nothing describes itself
    ServiceReply failure;
    const char* status;
    const char* caption;
    bool readersNote;
  };
  const char* seen = "avatar.destination.virtual_camera.summary";
  const char* unseen = "avatar.destination.virtual_camera.summary_unseen";
  const Case cases[] = {
      {"started by hand", Phase::notInstalled, pipeWire, ServiceReply::absent, "settings.vcam.running_uninstalled", seen, true},
      {"not installed", Phase::notInstalled, std::nullopt, ServiceReply::absent, "settings.vcam.not_installed", unseen, false},
      {"installed, seen", Phase::installed, pipeWire, ServiceReply::absent, "settings.vcam.installed", seen, true},
      {"installed, nobody sees it", Phase::installed, none, ServiceReply::absent, "settings.vcam.installed", unseen, false},
      {"installed, answers nothing", Phase::installed, std::nullopt, ServiceReply::silent, "settings.vcam.service_misbehaves", unseen, false},
      {"installed, another protocol", Phase::installed, std::nullopt, ServiceReply::foreign, "settings.vcam.service_misbehaves", unseen, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneFixture p;
    p.video.installer.current = {c.phase == Phase::installed, false, false};
    if (c.probed) p.video.sink.probeAnswers = {c.probed};
    p.video.sink.probeFailure = c.failure;
    p.video.vcam.refreshStatus();
    ASSERT_EQ(p.video.vcam.extensionPhase.get(), c.phase);
    EXPECT_EQ(p.pane().statusKey(), c.status);
    EXPECT_EQ(p.pane().destinationSummary(), L10n::t(c.caption));
    EXPECT_EQ(p.pane().readersNote().has_value(), c.readersNote);
    if (c.failure != ServiceReply::absent) {
      EXPECT_NE(p.pane().extensionError().value_or("").find(cmio::deviceSocketPath().string()), std::string::npos)
          << "the error names the socket whose holder does not answer";
    }
  }
}

// A service started by hand that kanvel sends to is shown as what it is, in both languages: "Running,
// started outside kanvel (not installed)" with what it reaches, and why Install is offered beside
// it; never "Streaming…" alone beside the Install button. An installed service has no such note, and
// before the service manager answered nothing is said of the installation.
TEST(VirtualCameraPanePresenter, AServiceStartedByHandIsShownAsOneWhileItIsSentTo) {
  const CameraReach pipeWire = CameraReach::fromDescription(cmio::kPublishedToPipeWire, "PipeWire node");
  struct Case {
    const char* name;
    Phase phase;
    bool sinkStreams;
    bool byHand;
    bool install;
  };
  const Case cases[] = {
      {"by hand, sent to", Phase::notInstalled, true, true, true},
      {"by hand, not sent to", Phase::notInstalled, false, true, true},
      {"installed, sent to", Phase::installed, true, false, false},
      {"not known yet, sent to", Phase::unknown, true, false, false},
  };
  for (const char* language : {"en", "ja"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.name);
      PaneFixture p;
      // After the fixture: its preferences apply their own language setting.
      L10n::setOverrideLocale(std::string(language));
      const std::string streaming = L10n::t("settings.vcam.streaming_pipewire");
      const std::string byHand = L10n::t("settings.vcam.running_uninstalled");
      std::string expected = streaming;
      if (c.byHand) {
        expected = c.sinkStreams ? L10n::t("settings.vcam.running_uninstalled_sending_fmt", streaming) : byHand;
      }
      p.video.installer.current = {c.phase == Phase::installed, false, false};
      p.video.sink.reachAnswer = pipeWire;
      p.video.sink.probeAnswers = {pipeWire};
      if (c.phase != Phase::unknown) p.video.vcam.refreshStatus();
      if (c.sinkStreams) p.video.vcam.applyOutputRoute(Route::virtualCamera);
      else p.video.vcam.watchService(&p);
      ASSERT_EQ(p.video.vcam.extensionPhase.get(), c.phase);
      ASSERT_EQ(p.video.vcam.isSinkRunning.get(), c.sinkStreams);
      EXPECT_EQ(p.pane().statusText(), expected);
      EXPECT_EQ(p.pane().startedOutsideNote().has_value(), c.byHand);
      if (c.byHand) {
        EXPECT_EQ(p.pane().statusText().rfind(byHand, 0), 0u) << "the status begins with what the service is";
        EXPECT_NE(p.pane().startedOutsideNote()->find(L10n::t("settings.vcam.install")), std::string::npos)
            << "the note names the button beside it";
      }
      EXPECT_EQ(p.pane().offersInstall(), c.install);
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

TEST(VirtualCameraPanePresenter, ExtensionButtonsStayBusyUntilTheOperationReturns) {
  PaneFixture p;
  VirtualCameraManager::Done finish;
  p.pane().run([&finish](VirtualCameraManager&, VirtualCameraManager::Done done) { finish = std::move(done); });
  EXPECT_TRUE(p.pane().busy());
  finish();
  EXPECT_FALSE(p.pane().busy());

  // The real install: the extension is not beside the application, which the error row shows.
  p.pane().install();
  EXPECT_FALSE(p.pane().busy());
  EXPECT_EQ(p.pane().extensionError(), L10n::t("settings.vcam.must_be_in_applications"));
}
