#include "preferences/WizardReadiness.h"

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
      {"vcam installed", Dest::virtualCamera, outputs(Phase::installed, "old", true, true), false,
       section("use_mode.wizard.vcam_ready")},
      {"vcam reboot", Dest::virtualCamera, outputs(Phase::needsReboot, std::nullopt, true, true), false,
       section("banner.vcam.needs_reboot", Tone::secondary, Action::restart, "settings.vcam.restart_mac")},
      {"ndi ready", Dest::ndi, outputs(Phase::notInstalled, std::nullopt, true, false), false,
       section("use_mode.wizard.ndi_ready")},
      {"ndi missing", Dest::ndi, outputs(Phase::installed, std::nullopt, false, true), false,
       section("settings.ndi.sdk_missing", Tone::warning)},
      {"sharing ready", Dest::syphon, outputs(Phase::notInstalled, std::nullopt, false, true), false,
       section("use_mode.wizard.syphon_ready")},
      {"sharing unavailable", Dest::syphon, outputs(Phase::installed, std::nullopt, true, false), false,
       section("settings.syphon.unavailable", Tone::warning)},
  };
  for (const Case& c : cases) EXPECT_EQ(WizardReadiness::section(c.destination, c.state, c.busy), c.expected) << c.name;
}
