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

Section withReadiness(Section section, Section::Readiness readiness) {
  section.readiness = readiness;
  return section;
}

Section checking(std::string key) { return withReadiness(shown(std::move(key)), Section::Readiness::checking); }

Section attention(Section section) { return withReadiness(std::move(section), Section::Readiness::attention); }

// Seen is not seen by every application: a PipeWire camera is opened by Chromium and Firefox only
// once they are told to, and not at all by Debian 12's OBS, so the page names them as the Virtual
// Camera settings do.
Section seenThrough(const std::optional<CameraReach>& reach) {
  if (reach && !reach->pipeWire && reach->v4l2Loopback) return shown("use_mode.wizard.vcam_ready_loopback");
  Section section = shown("use_mode.wizard.vcam_ready");
  section.detailText = L10n::t("settings.vcam.pipewire_clients");
  return section;
}

Section cannotStart(std::string key, std::string reason) {
  Section section = shown(std::move(key), Section::Tone::warning);
  section.detailText = std::move(reason);
  return attention(std::move(section));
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

WizardDoneHeader WizardReadiness::doneHeader(bool faceEngineRefused, const std::optional<WizardReadinessSection>& section) {
  using Readiness = Section::Readiness;
  if (faceEngineRefused) return {"use_mode.wizard.done_title_blocked", Readiness::attention};
  const Readiness readiness = section ? section->readiness : Readiness::ready;
  switch (readiness) {
    case Readiness::ready: break;
    case Readiness::checking: return {"use_mode.wizard.done_title_checking", readiness};
    case Readiness::attention: return {"use_mode.wizard.done_title_attention", readiness};
  }
  return {"use_mode.wizard.done_title", Readiness::ready};
}

// Until the service manager and the service have answered, the page says it is looking: in the
// first seconds "installed" or "not installed" would only be a guess.
WizardReadinessSection WizardReadiness::virtualCamera(const WizardOutputState& outputs, bool busy) {
  // While the set-up runs the page says what is happening, not what was found before it.
  if (busy) {
    Section section = withAction(checking("use_mode.wizard.vcam_setting_up"), Section::Action::install, "settings.vcam.install");
    section.actionEnabled = false;
    return section;
  }
  switch (outputs.extensionPhase) {
    case Phase::unknown: return checking("use_mode.wizard.vcam_checking");
    case Phase::notInstalled: {
      if (outputs.serviceAnswer.answers()) return startedByHand(outputs);
      Section section = withAction(shown("banner.vcam.not_installed"), Section::Action::install, "settings.vcam.install");
      section.errorText = outputs.lastError.value_or("");
      return attention(std::move(section));
    }
    case Phase::awaitingApproval:
      return attention(withAction(shown("banner.vcam.awaiting_approval"), Section::Action::openExtensionSettings,
                                  "settings.vcam.open_settings"));
    case Phase::installed: return runningService(outputs);
    case Phase::needsReboot:
      return attention(withAction(shown("banner.vcam.needs_reboot"), Section::Action::restart, "settings.vcam.restart_mac"));
  }
  return {};
}

// What the page says of a running service is what the main window says: it claims that
// applications see the camera only once the service said so. A program holding the service's
// socket without working as the service is told by what it did, never as "installed".
WizardReadinessSection WizardReadiness::runningService(const WizardOutputState& outputs) {
  switch (outputs.cameraVisibility) {
    case CameraVisibility::seen: return seenThrough(outputs.cameraReach);
    case CameraVisibility::starting: return checking("use_mode.wizard.vcam_starting");
    case CameraVisibility::unseen: return attention(shown("banner.vcam.unseen", Section::Tone::warning));
    case CameraVisibility::unknown: break;
  }
  if (outputs.serviceAnswer.misbehaves()) {
    Section section = shown("use_mode.wizard.vcam_not_working", Section::Tone::warning);
    section.detailText = camera_service_text::unreachable(outputs.serviceAnswer, false);
    return attention(std::move(section));
  }
  return checking("use_mode.wizard.vcam_checking");
}

// A service started by hand runs though nothing is installed: the page says so first (it will not
// start again at the next login), then what it reaches.
WizardReadinessSection WizardReadiness::startedByHand(const WizardOutputState& outputs) {
  const Section running = runningService(outputs);
  Section section = running;
  section.textKey = "use_mode.wizard.vcam_by_hand";
  section.detailText = L10n::t(running.textKey);
  if (!running.detailText.empty()) section.detailText += "\n" + running.detailText;
  return section;
}

}  // namespace kanvel
