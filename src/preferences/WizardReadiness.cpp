#include "preferences/WizardReadiness.h"

namespace kanvel {

using Section = WizardReadinessSection;
using Phase = VirtualCameraManager::ExtensionPhase;

namespace {

Section shown(std::string key, Section::Tone tone = Section::Tone::secondary) {
  Section section;
  section.textKey = std::move(key);
  section.tone = tone;
  return section;
}

Section withAction(Section section, Section::Action action, std::string key) {
  section.action = action;
  section.actionKey = std::move(key);
  return section;
}

}  // namespace

WizardReadinessSection WizardReadiness::section(AvatarVideoDestination destination, const WizardOutputState& outputs,
                                                bool busy) {
  switch (destination) {
    case AvatarVideoDestination::none: return shown("avatar.destination.none.summary");
    case AvatarVideoDestination::virtualCamera: return virtualCamera(outputs, busy);
    case AvatarVideoDestination::ndi:
      if (outputs.ndiAvailable) return shown("use_mode.wizard.ndi_ready");
      return shown("settings.ndi.sdk_missing", Section::Tone::warning);
    case AvatarVideoDestination::syphon:
      // Frame sharing needs GStreamer's shared-memory transport and a private runtime folder; saying
      // "ready" without them would send the user looking for a server that never appears.
      if (outputs.frameSharingAvailable) return shown("use_mode.wizard.syphon_ready");
      return shown("settings.syphon.unavailable", Section::Tone::warning);
  }
  return {};
}

WizardReadinessSection WizardReadiness::virtualCamera(const WizardOutputState& outputs, bool busy) {
  switch (outputs.extensionPhase) {
    case Phase::unknown:
    case Phase::notInstalled: {
      // While the set-up runs the page says what is happening, not what was found before it.
      if (busy) {
        Section section = withAction(shown("use_mode.wizard.vcam_setting_up"), Section::Action::install, "settings.vcam.install");
        section.actionEnabled = false;
        return section;
      }
      Section section = withAction(shown("banner.vcam.not_installed"), Section::Action::install, "settings.vcam.install");
      section.errorText = outputs.lastError.value_or("");
      return section;
    }
    case Phase::awaitingApproval:
      return withAction(shown("banner.vcam.awaiting_approval"), Section::Action::openExtensionSettings,
                        "settings.vcam.open_settings");
    case Phase::installed: return shown("use_mode.wizard.vcam_ready");
    case Phase::needsReboot:
      return withAction(shown("banner.vcam.needs_reboot"), Section::Action::restart, "settings.vcam.restart_mac");
  }
  return {};
}

}  // namespace kanvel
