#include "platform/cmio/CameraMessage.h"
#include "preferences/WizardReadiness.h"
#include "platform/cmio/CameraDevice.h"
#include "preferences/WizardSetupRows.h"
#include "settings/L10n.h"
#include "shell/BannerPresenter.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kanvel;
using Phase = VirtualCameraManager::ExtensionPhase;
using Section = WizardReadinessSection;
using Tone = Section::Tone;
using Action = Section::Action;
using Dest = AvatarVideoDestination;

namespace {

WizardOutputState outputs(Phase phase, std::optional<std::string> error, bool ndi, bool sharing) {
  WizardOutputState state;
  state.extensionPhase = phase;
  state.lastError = std::move(error);
  state.ndiAvailable = ndi;
  state.frameSharingAvailable = sharing;
  return state;
}

Section section(std::string key, Tone tone = Tone::secondary, Action action = Action::none, std::string actionKey = "",
                bool enabled = true, std::string error = "") {
  Section s;
  s.textKey = std::move(key);
  s.tone = tone;
  s.action = action;
  s.actionKey = std::move(actionKey);
  s.actionEnabled = enabled;
  s.errorText = std::move(error);
  return s;
}

Section withDetail(Section s, std::string detail) {
  s.detailText = std::move(detail);
  return s;
}

WizardOutputState installedSeenAs(CameraVisibility visibility) {
  WizardOutputState state = outputs(Phase::installed, "old", true, true);
  state.cameraVisibility = visibility;
  return state;
}

WizardOutputState ndiMissing(std::string headline, std::string detail) {
  WizardOutputState state = outputs(Phase::installed, std::nullopt, false, true);
  state.ndiUnavailableHeadline = std::move(headline);
  state.ndiUnavailableDetail = std::move(detail);
  return state;
}

WizardOutputState sharingMissing(std::string headline, std::string detail) {
  WizardOutputState state = outputs(Phase::installed, std::nullopt, true, false);
  state.frameSharingUnavailableHeadline = std::move(headline);
  state.frameSharingUnavailableDetail = std::move(detail);
  return state;
}

WizardOutputState answeredAs(Phase phase, ServiceReply reply) {
  WizardOutputState state = outputs(phase, std::nullopt, true, true);
  state.serviceAnswer.reply = reply;
  return state;
}

WizardOutputState startedByHand(CameraVisibility visibility) {
  WizardOutputState state = answeredAs(Phase::notInstalled, ServiceReply::described);
  state.cameraVisibility = visibility;
  return state;
}

}  // namespace

TEST(WizardReadiness, SectionByDestinationAndOutputState) {
  struct Case {
    const char* name;
    Dest destination;
    WizardOutputState state;
    bool busy;
    Section expected;
  };
  const auto install = [](bool enabled, std::string error) {
    return section("banner.vcam.not_installed", Tone::secondary, Action::install, "settings.vcam.install", enabled, error);
  };
  const Case cases[] = {
      {"none", Dest::none, outputs(Phase::notInstalled, std::nullopt, false, false), false,
       section("avatar.destination.none.summary")},
      {"vcam unknown", Dest::virtualCamera, outputs(Phase::unknown, std::nullopt, true, true), false, install(true, "")},
      {"vcam setting up", Dest::virtualCamera, outputs(Phase::notInstalled, "activation failed", true, true), true,
       section("use_mode.wizard.vcam_setting_up", Tone::secondary, Action::install, "settings.vcam.install", false)},
      {"vcam failed install", Dest::virtualCamera, outputs(Phase::notInstalled, "activation failed", true, true), false,
       install(true, "activation failed")},
      {"vcam empty error", Dest::virtualCamera, outputs(Phase::notInstalled, "", true, true), false, install(true, "")},
      {"vcam awaiting", Dest::virtualCamera, outputs(Phase::awaitingApproval, "old", true, true), false,
       section("banner.vcam.awaiting_approval", Tone::secondary, Action::openExtensionSettings, "settings.vcam.open_settings")},
      // Installed says only that, until the service says who sees its camera: the page never
      // promises what the main window's banner denies.
      {"vcam installed, not heard from", Dest::virtualCamera, installedSeenAs(CameraVisibility::unknown), false,
       section("use_mode.wizard.vcam_installed")},
      {"vcam installed and seen", Dest::virtualCamera, installedSeenAs(CameraVisibility::seen), false,
       section("use_mode.wizard.vcam_ready")},
      {"vcam installed, node on the way", Dest::virtualCamera, installedSeenAs(CameraVisibility::starting), false,
       section("use_mode.wizard.vcam_starting")},
      {"vcam installed, seen by nobody", Dest::virtualCamera, installedSeenAs(CameraVisibility::unseen), false,
       section("banner.vcam.unseen", Tone::warning)},
      // What holds the service's socket without working as the service is told by what it did,
      // never as "installed"; a service started by hand counts though nothing is installed.
      {"vcam installed, answers nothing", Dest::virtualCamera, answeredAs(Phase::installed, ServiceReply::silent), false,
       withDetail(section("use_mode.wizard.vcam_not_working", Tone::warning),
                  L10n::t("settings.vcam.service_misbehaves_fmt",
                          L10n::t("settings.vcam.service_did.silent", cmio::deviceSocketPath().string())))},
      {"vcam installed, another protocol", Dest::virtualCamera, answeredAs(Phase::installed, ServiceReply::foreign), false,
       withDetail(section("use_mode.wizard.vcam_not_working", Tone::warning),
                  L10n::t("settings.vcam.service_misbehaves_fmt",
                          L10n::t("settings.vcam.service_did.other_protocol", cmio::deviceSocketPath().string())))},
      {"vcam started by hand, seen", Dest::virtualCamera, startedByHand(CameraVisibility::seen), false,
       section("use_mode.wizard.vcam_ready")},
      {"vcam reboot", Dest::virtualCamera, outputs(Phase::needsReboot, std::nullopt, true, true), false,
       section("banner.vcam.needs_reboot", Tone::secondary, Action::restart, "settings.vcam.restart_mac")},
      {"ndi ready", Dest::ndi, outputs(Phase::notInstalled, std::nullopt, true, false), false,
       section("use_mode.wizard.ndi_ready")},
      {"ndi missing, no reason given", Dest::ndi, outputs(Phase::installed, std::nullopt, false, true), false,
       withDetail(section("use_mode.wizard.ndi_unavailable", Tone::warning), L10n::t("settings.ndi.sdk_missing"))},
      {"ndi missing with the sender's reason", Dest::ndi, ndiMissing("NDI cannot start: refused.", "Looked in /usr/lib."),
       false, withDetail(section("use_mode.wizard.ndi_unavailable", Tone::warning), "NDI cannot start: refused.\nLooked in /usr/lib.")},
      {"sharing ready", Dest::syphon, outputs(Phase::notInstalled, std::nullopt, false, true), false,
       section("use_mode.wizard.syphon_ready")},
      {"sharing unavailable, no reason given", Dest::syphon, outputs(Phase::installed, std::nullopt, true, false), false,
       withDetail(section("use_mode.wizard.syphon_unavailable", Tone::warning), L10n::t("settings.syphon.unavailable"))},
      {"sharing unavailable with the sender's reason", Dest::syphon, sharingMissing("No runtime folder.", "Start it from the desktop."),
       false, withDetail(section("use_mode.wizard.syphon_unavailable", Tone::warning), "No runtime folder.\nStart it from the desktop.")},
  };
  for (const Case& c : cases) EXPECT_EQ(WizardReadiness::section(c.destination, c.state, c.busy), c.expected) << c.name;
}

// A destination that cannot start is still offered, under a name that says so and with the reason
// under the configure step's hint; one that can start is offered as it is.
TEST(WizardReadiness, DestinationsThatCannotStartSaySo) {
  const WizardOutputState none = ndiMissing("NDI cannot start: not installed.", "Looked in /usr/lib.");
  WizardOutputState all = outputs(Phase::installed, std::nullopt, true, true);
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    for (Dest destination : allCases<Dest>()) {
      EXPECT_EQ(WizardReadiness::choiceLabel(destination, all), displayName(destination));
      EXPECT_EQ(WizardReadiness::configureWarning(destination, all), "");
    }
    EXPECT_EQ(WizardReadiness::choiceLabel(Dest::ndi, none), L10n::t("avatar.destination.cannot_start_fmt", displayName(Dest::ndi)));
    EXPECT_NE(WizardReadiness::choiceLabel(Dest::ndi, none), displayName(Dest::ndi));
    EXPECT_EQ(WizardReadiness::choiceLabel(Dest::virtualCamera, none), displayName(Dest::virtualCamera));
    EXPECT_EQ(WizardReadiness::configureWarning(Dest::ndi, none), "NDI cannot start: not installed.");
    EXPECT_EQ(WizardReadiness::configureWarning(Dest::ndi, outputs(Phase::installed, std::nullopt, false, true)),
              L10n::t("settings.ndi.sdk_missing"));
    EXPECT_EQ(WizardReadiness::configureWarning(Dest::syphon, outputs(Phase::installed, std::nullopt, true, false)),
              L10n::t("settings.syphon.unavailable"));
    EXPECT_EQ(WizardReadiness::configureWarning(Dest::syphon, sharingMissing("No runtime folder.", "Start it from the desktop.")),
              "No runtime folder.");
  }
  L10n::setOverrideLocale(std::nullopt);
}

// A session without PipeWire: the service describes its camera with no reader, and says why. The
// last page then gives the row the main window's banner gives, word for word, naming what is missing
// and the command that starts it; the setup step's camera-service row stays a note with its check
// mark, and the configure step keeps its warning-free description.
TEST(WizardReadiness, WithoutPipeWireTheLastPageSaysWhatTheBannerSays) {
  const CameraReach reach = CameraReach::fromDescription(0, "not on PipeWire: no PipeWire daemon answers; no v4l2loopback device");
  const CameraVisibility visibility = visibilityOf(reach);
  ASSERT_EQ(visibility, CameraVisibility::unseen);
  const CameraReach onTheWay = CameraReach::fromDescription(cmio::kPublishingToPipeWire, "PipeWire node starting");
  EXPECT_EQ(visibilityOf(onTheWay), CameraVisibility::starting) << "a node on its way is not yet a missing PipeWire";

  WizardOutputState state = outputs(Phase::installed, std::nullopt, false, false);
  state.cameraVisibility = visibility;
  BannerInputs banner;
  banner.useModeRaw = "avatarStudio";
  banner.avatarDestinationRaw = "virtualCamera";
  banner.extensionPhase = CameraExtensionPhase::installed;
  banner.vcamReachesNoReader = visibility == CameraVisibility::unseen;
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    const Section shown = WizardReadiness::section(Dest::virtualCamera, state, false);
    EXPECT_EQ(shown, section("banner.vcam.unseen", Tone::warning));
    const std::string row = L10n::t(shown.textKey);
    EXPECT_NE(row, L10n::t("use_mode.wizard.vcam_installed"));
    EXPECT_NE(row.find("PipeWire"), std::string::npos) << row;
    EXPECT_NE(row.find("systemctl --user start pipewire wireplumber"), std::string::npos) << row;
    // Started later, PipeWire gets the node by itself: the advice does not send the user to reinstall
    // after starting it (only a v4l2loopback device, looked for at the service's start, needs that).
    const std::string pipeWireAdvice = row.substr(0, row.find("v4l2loopback", row.find("wireplumber")));
    for (const char* reinstall : {"reinstall", "Reinstall", "再インストール"}) {
      EXPECT_EQ(pipeWireAdvice.find(reinstall), std::string::npos) << row;
    }

    const std::vector<BannerView> banners = presentBanners(banner);
    const auto unseen = std::find_if(banners.begin(), banners.end(),
                                     [](const BannerView& b) { return b.variant == BannerVariant::vcamUnseen; });
    ASSERT_NE(unseen, banners.end());
    EXPECT_EQ(unseen->message, row) << "the two windows disagree";

    EXPECT_EQ(WizardReadiness::configureWarning(Dest::virtualCamera, state), "");
    EXPECT_EQ(WizardReadiness::choiceLabel(Dest::virtualCamera, state), displayName(Dest::virtualCamera));
    const std::vector<WizardSetupRow> rows = WizardSetupRows::rows(true, CameraAccessState::authorized);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[2].ok) << "the camera-service row is a note, green in every situation";
  }
  L10n::setOverrideLocale(std::nullopt);
}
