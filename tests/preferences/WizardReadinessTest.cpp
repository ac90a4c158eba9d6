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
using Readiness = Section::Readiness;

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

Section withReadiness(Section s, Readiness readiness) {
  s.readiness = readiness;
  return s;
}

Section checking(std::string key) { return withReadiness(section(std::move(key)), Readiness::checking); }
Section attention(Section s) { return withReadiness(std::move(s), Readiness::attention); }

WizardOutputState seenThrough(uint32_t publishers) {
  WizardOutputState state = outputs(Phase::installed, std::nullopt, true, true);
  state.cameraReach = CameraReach::fromDescription(publishers, "published");
  state.cameraVisibility = visibilityOf(state.cameraReach);
  return state;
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

WizardOutputState startedByHand(Phase phase, CameraVisibility visibility) {
  WizardOutputState state = answeredAs(phase, ServiceReply::described);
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
    return attention(section("banner.vcam.not_installed", Tone::secondary, Action::install, "settings.vcam.install", enabled, error));
  };
  const std::string readers = L10n::t("settings.vcam.pipewire_clients");
  const Case cases[] = {
      {"none", Dest::none, outputs(Phase::notInstalled, std::nullopt, false, false), false,
       section("avatar.destination.none.summary")},
      // Before the service manager answered nothing is claimed, installed or not, and nothing offered.
      {"vcam unknown", Dest::virtualCamera, outputs(Phase::unknown, std::nullopt, true, true), false,
       checking("use_mode.wizard.vcam_checking")},
      {"vcam unknown, a service answers", Dest::virtualCamera, startedByHand(Phase::unknown, CameraVisibility::seen), false,
       checking("use_mode.wizard.vcam_checking")},
      {"vcam setting up", Dest::virtualCamera, outputs(Phase::notInstalled, "activation failed", true, true), true,
       withReadiness(section("use_mode.wizard.vcam_setting_up", Tone::secondary, Action::install, "settings.vcam.install", false),
                     Readiness::checking)},
      {"vcam failed install", Dest::virtualCamera, outputs(Phase::notInstalled, "activation failed", true, true), false,
       install(true, "activation failed")},
      {"vcam empty error", Dest::virtualCamera, outputs(Phase::notInstalled, "", true, true), false, install(true, "")},
      {"vcam awaiting", Dest::virtualCamera, outputs(Phase::awaitingApproval, "old", true, true), false,
       attention(section("banner.vcam.awaiting_approval", Tone::secondary, Action::openExtensionSettings,
                         "settings.vcam.open_settings"))},
      // Installed is not said until the service says who sees its camera: the page never promises
      // what the main window's banner denies, and checks meanwhile.
      {"vcam installed, not heard from", Dest::virtualCamera, installedSeenAs(CameraVisibility::unknown), false,
       checking("use_mode.wizard.vcam_checking")},
      // Seen on PipeWire is not seen by every application: the page names those that need telling.
      {"vcam installed and seen", Dest::virtualCamera, installedSeenAs(CameraVisibility::seen), false,
       withDetail(section("use_mode.wizard.vcam_ready"), readers)},
      {"vcam on PipeWire", Dest::virtualCamera, seenThrough(cmio::kPublishedToPipeWire), false,
       withDetail(section("use_mode.wizard.vcam_ready"), readers)},
      {"vcam on PipeWire and a loopback device", Dest::virtualCamera,
       seenThrough(cmio::kPublishedToPipeWire | cmio::kPublishedToV4L2Loopback), false,
       withDetail(section("use_mode.wizard.vcam_ready"), readers)},
      {"vcam on a loopback device only", Dest::virtualCamera, seenThrough(cmio::kPublishedToV4L2Loopback), false,
       section("use_mode.wizard.vcam_ready_loopback")},
      {"vcam installed, node on the way", Dest::virtualCamera, installedSeenAs(CameraVisibility::starting), false,
       checking("use_mode.wizard.vcam_starting")},
      {"vcam installed, seen by nobody", Dest::virtualCamera, installedSeenAs(CameraVisibility::unseen), false,
       attention(section("banner.vcam.unseen", Tone::warning))},
      // What holds the service's socket without working as the service is told by what it did,
      // never as "installed"; a service started by hand counts though nothing is installed.
      {"vcam installed, answers nothing", Dest::virtualCamera, answeredAs(Phase::installed, ServiceReply::silent), false,
       attention(withDetail(section("use_mode.wizard.vcam_not_working", Tone::warning),
                            L10n::t("settings.vcam.service_misbehaves_fmt",
                                    L10n::t("settings.vcam.service_did.silent", cmio::deviceSocketPath().string()))))},
      {"vcam installed, another protocol", Dest::virtualCamera, answeredAs(Phase::installed, ServiceReply::foreign), false,
       attention(withDetail(section("use_mode.wizard.vcam_not_working", Tone::warning),
                            L10n::t("settings.vcam.service_misbehaves_fmt",
                                    L10n::t("settings.vcam.service_did.other_protocol", cmio::deviceSocketPath().string()))))},
      // A service started by hand is said to be one first, then what it reaches.
      {"vcam started by hand, seen", Dest::virtualCamera, startedByHand(Phase::notInstalled, CameraVisibility::seen), false,
       withDetail(section("use_mode.wizard.vcam_by_hand"), L10n::t("use_mode.wizard.vcam_ready") + "\n" + readers)},
      {"vcam started by hand, seen by nobody", Dest::virtualCamera,
       startedByHand(Phase::notInstalled, CameraVisibility::unseen), false,
       attention(withDetail(section("use_mode.wizard.vcam_by_hand", Tone::warning), L10n::t("banner.vcam.unseen")))},
      {"vcam reboot", Dest::virtualCamera, outputs(Phase::needsReboot, std::nullopt, true, true), false,
       attention(section("banner.vcam.needs_reboot", Tone::secondary, Action::restart, "settings.vcam.restart_mac"))},
      {"ndi ready", Dest::ndi, outputs(Phase::notInstalled, std::nullopt, true, false), false,
       section("use_mode.wizard.ndi_ready")},
      {"ndi missing, no reason given", Dest::ndi, outputs(Phase::installed, std::nullopt, false, true), false,
       attention(withDetail(section("use_mode.wizard.ndi_unavailable", Tone::warning), L10n::t("settings.ndi.sdk_missing")))},
      {"ndi missing with the sender's reason", Dest::ndi, ndiMissing("NDI cannot start: refused.", "Looked in /usr/lib."),
       false, attention(withDetail(section("use_mode.wizard.ndi_unavailable", Tone::warning), "NDI cannot start: refused.\nLooked in /usr/lib."))},
      {"sharing ready", Dest::syphon, outputs(Phase::notInstalled, std::nullopt, false, true), false,
       section("use_mode.wizard.syphon_ready")},
      {"sharing unavailable, no reason given", Dest::syphon, outputs(Phase::installed, std::nullopt, true, false), false,
       attention(withDetail(section("use_mode.wizard.syphon_unavailable", Tone::warning), L10n::t("settings.syphon.unavailable")))},
      {"sharing unavailable with the sender's reason", Dest::syphon, sharingMissing("No runtime folder.", "Start it from the desktop."),
       false, attention(withDetail(section("use_mode.wizard.syphon_unavailable", Tone::warning), "No runtime folder.\nStart it from the desktop."))},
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
    EXPECT_EQ(shown, attention(section("banner.vcam.unseen", Tone::warning)));
    const std::string row = L10n::t(shown.textKey);
    // No green mark and no "Ready" over it.
    const WizardDoneHeader header = WizardReadiness::doneHeader(false, shown);
    EXPECT_EQ(header.mark, Readiness::attention);
    EXPECT_NE(L10n::t(header.titleKey), L10n::t("use_mode.wizard.done_title"));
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

// The done step's title and mark: "Ready" with the green mark only while nothing is missing and
// nothing is still being looked at; a refused face engine outweighs every output.
TEST(WizardReadiness, TheDoneHeaderIsReadyOnlyWhenTheOutputIs) {
  struct Case {
    const char* name;
    bool engineRefused;
    std::optional<Section> section;
    WizardDoneHeader expected;
  };
  const Section ready = section("use_mode.wizard.vcam_ready");
  const Section looking = checking("use_mode.wizard.vcam_checking");
  const Section missing = attention(section("banner.vcam.unseen", Tone::warning));
  const Case cases[] = {
      {"face link", false, std::nullopt, {"use_mode.wizard.done_title", Readiness::ready}},
      {"output ready", false, ready, {"use_mode.wizard.done_title", Readiness::ready}},
      {"still checking", false, looking, {"use_mode.wizard.done_title_checking", Readiness::checking}},
      {"output missing", false, missing, {"use_mode.wizard.done_title_attention", Readiness::attention}},
      {"engine refused, face link", true, std::nullopt, {"use_mode.wizard.done_title_blocked", Readiness::attention}},
      {"engine refused, output ready", true, ready, {"use_mode.wizard.done_title_blocked", Readiness::attention}},
  };
  for (const Case& c : cases) EXPECT_EQ(WizardReadiness::doneHeader(c.engineRefused, c.section), c.expected) << c.name;
}

// "kanvel Camera" on PipeWire is not in every application's camera list: the page says which need
// telling and how, in the words of the Virtual Camera settings, in both languages.
TEST(WizardReadiness, AReadyVirtualCameraNamesTheApplicationsThatNeedTelling) {
  const WizardOutputState onPipeWire = seenThrough(cmio::kPublishedToPipeWire);
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    const Section shown = WizardReadiness::section(Dest::virtualCamera, onPipeWire, false);
    const std::string page = L10n::t(shown.textKey) + "\n" + shown.detailText;
    for (const char* named : {"--enable-features=WebRtcPipeWireCamera", "media.webrtc.camera.allow-pipewire", "OBS", "29"}) {
      EXPECT_NE(page.find(named), std::string::npos) << named << " missing from: " << page;
    }
    EXPECT_EQ(page.find("other applications see"), std::string::npos) << page;
    EXPECT_EQ(page.find("他のアプリケーションから「kanvel Camera」が見えます"), std::string::npos) << page;
    EXPECT_EQ(WizardReadiness::doneHeader(false, shown).mark, Readiness::ready);
    // Nor do the configure step's words under the destination promise it to every application.
    for (const std::string& text : {summary(Dest::virtualCamera), L10n::t("use_mode.wizard.avatar_vcam_hint")}) {
      EXPECT_EQ(text.find("Other applications see"), std::string::npos) << text;
      EXPECT_EQ(text.find("他のアプリからは"), std::string::npos) << text;
    }
    // The setup step's note, read before anything is chosen, says the same of the applications.
    const std::string note = L10n::t("onboarding.setup.extension_body");
    for (const char* named : {"Chromium", "Firefox", "OBS 29"}) EXPECT_NE(note.find(named), std::string::npos) << note;
  }
  L10n::setOverrideLocale(std::nullopt);
}
