#include "preferences/WizardReadiness.h"

#include "settings/L10n.h"
#include "video/CameraServiceText.h"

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

// The sender's own words when it gave them; the general text otherwise.
std::string headlineOr(const std::string& headline, const char* fallbackKey) {
  return headline.empty() ? L10n::t(fallbackKey) : headline;
}

std::string reasonText(const std::string& headline, const std::string& detail, const char* fallbackKey) {
  if (headline.empty() || detail.empty()) return headlineOr(headline, fallbackKey);
  return headline + "\n" + detail;
}

// What the page says of an installed service is what the main window says: it claims that other
// applications see the camera only once the service said so.
// A program holding the service's socket without working as the service is told by what it did,
// never as "installed".
Section installed(CameraVisibility visibility, const CameraServiceAnswer& answer) {
  switch (visibility) {
    case CameraVisibility::seen: return shown("use_mode.wizard.vcam_ready");
    case CameraVisibility::starting: return shown("use_mode.wizard.vcam_starting");
    case CameraVisibility::unseen: return shown("banner.vcam.unseen", Section::Tone::warning);
    case CameraVisibility::unknown: break;
  }
  if (answer.misbehaves()) {
    Section section = shown("use_mode.wizard.vcam_not_working", Section::Tone::warning);
    section.detailText = camera_service_text::unreachable(answer, false);
    return section;
  }
  return shown("use_mode.wizard.vcam_installed");
}

Section cannotStart(std::string key, std::string reason) {
  Section section = shown(std::move(key), Section::Tone::warning);
  section.detailText = std::move(reason);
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
      return cannotStart("use_mode.wizard.ndi_unavailable",
                         reasonText(outputs.ndiUnavailableHeadline, outputs.ndiUnavailableDetail, "settings.ndi.sdk_missing"));
    }
    case AvatarVideoDestination::syphon: {
      // Frame sharing needs GStreamer's shared-memory transport and a private runtime folder; saying
      // "ready" without them would send the user looking for a server that never appears.
      if (outputs.frameSharingAvailable) return shown("use_mode.wizard.syphon_ready");
      return cannotStart("use_mode.wizard.syphon_unavailable",
                         reasonText(outputs.frameSharingUnavailableHeadline, outputs.frameSharingUnavailableDetail,
                                    "settings.syphon.unavailable"));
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
  if (destination == AvatarVideoDestination::ndi) return headlineOr(outputs.ndiUnavailableHeadline, "settings.ndi.sdk_missing");
  return headlineOr(outputs.frameSharingUnavailableHeadline, "settings.syphon.unavailable");
}

WizardReadinessSection WizardReadiness::virtualCamera(const WizardOutputState& outputs, bool busy) {
  switch (outputs.extensionPhase) {
    case Phase::unknown:
    case Phase::notInstalled: {
      // A service started by hand runs though nothing is installed: the page says what it does.
      if (!busy && outputs.serviceAnswer.answers()) return installed(outputs.cameraVisibility, outputs.serviceAnswer);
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
    case Phase::installed: return installed(outputs.cameraVisibility, outputs.serviceAnswer);
    case Phase::needsReboot:
      return withAction(shown("banner.vcam.needs_reboot"), Section::Action::restart, "settings.vcam.restart_mac");
  }
  return {};
}

}  // namespace kanvel
