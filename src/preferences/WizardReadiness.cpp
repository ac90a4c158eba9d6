#include "preferences/WizardReadiness.h"

#include "settings/L10n.h"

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
    case AvatarVideoDestination::ndi: {
      if (outputs.ndiAvailable) return shown("use_mode.wizard.ndi_ready");
      Section section = shown("use_mode.wizard.ndi_unavailable", Section::Tone::warning);
      section.detailText = ndiReason(outputs);
      return section;
    }
    case AvatarVideoDestination::syphon: {
      // Frame sharing needs GStreamer's shared-memory transport and a private runtime folder; saying
      // "ready" without them would send the user looking for a server that never appears.
      if (outputs.frameSharingAvailable) return shown("use_mode.wizard.syphon_ready");
      Section section = shown("use_mode.wizard.syphon_unavailable", Section::Tone::warning);
      section.detailText = frameSharingReason(outputs);
      return section;
    }
  }
  return {};
}

bool WizardReadiness::canStart(AvatarVideoDestination destination, const WizardOutputState& outputs) {
  switch (destination) {
    case AvatarVideoDestination::ndi: return outputs.ndiAvailable;
    case AvatarVideoDestination::syphon: return outputs.frameSharingAvailable;
    case AvatarVideoDestination::none:
    case AvatarVideoDestination::virtualCamera: return true;
  }
  return true;
}

std::string WizardReadiness::choiceLabel(AvatarVideoDestination destination, const WizardOutputState& outputs) {
  if (canStart(destination, outputs)) return displayName(destination);
  return L10n::t("avatar.destination.cannot_start_fmt", displayName(destination));
}

std::string WizardReadiness::configureWarning(AvatarVideoDestination destination, const WizardOutputState& outputs) {
  if (canStart(destination, outputs)) return {};
  // The reason alone: where the runtime is looked for follows on the done step, which has the room.
  if (destination == AvatarVideoDestination::ndi) {
    return outputs.ndiUnavailableHeadline.empty() ? L10n::t("settings.ndi.sdk_missing") : outputs.ndiUnavailableHeadline;
  }
  return outputs.frameSharingUnavailableHeadline.empty() ? L10n::t("settings.syphon.unavailable")
                                                         : outputs.frameSharingUnavailableHeadline;
}

// The sender's own words when it gave them; the general text otherwise.
std::string WizardReadiness::ndiReason(const WizardOutputState& outputs) {
  if (outputs.ndiUnavailableHeadline.empty()) return L10n::t("settings.ndi.sdk_missing");
  if (outputs.ndiUnavailableDetail.empty()) return outputs.ndiUnavailableHeadline;
  return outputs.ndiUnavailableHeadline + "\n" + outputs.ndiUnavailableDetail;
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

std::string WizardReadiness::frameSharingReason(const WizardOutputState& outputs) {
  if (outputs.frameSharingUnavailableHeadline.empty()) return L10n::t("settings.syphon.unavailable");
  if (outputs.frameSharingUnavailableDetail.empty()) return outputs.frameSharingUnavailableHeadline;
  return outputs.frameSharingUnavailableHeadline + "\n" + outputs.frameSharingUnavailableDetail;
}

}  // namespace kanvel
