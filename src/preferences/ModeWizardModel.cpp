/*
 * Drives the mode wizard as a small state machine: show() picks the step list and copies the
 * stored preferences into drafts, then advance() and back() move an index through that list and
 * enteredStep() runs what a page needs on arrival. Edits reach only the drafts until a step is
 * left or finish() writes the chosen mode and its output setting. Changes are announced through
 * changed(), after which a listener reads the state again. Camera and extension work goes through
 * the ports, whose late answers come back over a weak reference.
 */
#include "preferences/ModeWizardModel.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"

#include <algorithm>

namespace kanvel {

namespace {

const char* cameraAccessName(CameraAccessState state) {
  switch (state) {
    case CameraAccessState::notDetermined: return "no video device found";
    case CameraAccessState::restricted: return "restricted";
    case CameraAccessState::denied: return "a video device is there but cannot be opened";
    case CameraAccessState::authorized: return "a video device opens";
  }
  return "unknown";
}

const std::vector<WizardStep> kFullSteps = {WizardStep::disclaimer, WizardStep::crashReports, WizardStep::setup,
                                            WizardStep::choose,     WizardStep::configure,    WizardStep::done};
// The last three entries of kFullSteps, used when a later run finds the disclaimer accepted. Both
// lists end in done, which advance() relies on to stop the index, and neither is empty, which
// currentStep() needs for its clamp.
const std::vector<WizardStep> kShortSteps = {WizardStep::choose, WizardStep::configure, WizardStep::done};

}  // namespace

ModeWizardModel::ModeWizardModel(AppPreferences& preferences, bool isFirstRun, std::function<void(AppUseMode)> onFinished,
                                 ModeWizardPorts ports)
    : preferences_(preferences), isFirstRun_(isFirstRun), onFinished_(std::move(onFinished)), ports_(std::move(ports)),
      steps_(kFullSteps) {
  readCameraAccess();
}

void ModeWizardModel::show() {
  // The list stays until the sheet closes: accepting the disclaimer inside the wizard does not shorten it.
  steps_ = (isFirstRun_ || !preferences_.acceptedPrivateAPIDisclaimer.get()) ? kFullSteps : kShortSteps;
  // With no stored mode the selection keeps its present value, empty on a new wizard, and
  // canContinue() then holds the choose step until a card is picked.
  if (const auto stored = preferences_.chosenUseMode()) selected_ = stored;
  draftProtocol_ = preferences_.outputProtocol();
  draftDestination_ = storedAvatarVideoDestination(preferences_.avatarVideoDestinationRaw.get());
  acceptedDisclaimer_ = preferences_.acceptedPrivateAPIDisclaimer.get();
  crashReportsOptInDraft_ = preferences_.crashReportsOptIn.get();
  readCameraAccess();
  if (ports_.refreshNDIAvailability) ports_.refreshNDIAvailability();
  changed();
}

WizardStep ModeWizardModel::currentStep() const {
  // The clamp keeps the lookup inside the list: with the short list last is 2, so an index of 3
  // would still give done.
  const int last = static_cast<int>(steps_.size()) - 1;
  return steps_[static_cast<size_t>(std::clamp(phaseIndex_, 0, last))];
}

std::string ModeWizardModel::stepTitleKey() const {
  switch (currentStep()) {
    case WizardStep::disclaimer: return "onboarding.disclaimer.title";
    case WizardStep::crashReports: return "onboarding.crash_reports.title";
    case WizardStep::setup: return "onboarding.setup.title";
    case WizardStep::choose: return "use_mode.wizard.choose_title";
    case WizardStep::configure: return "use_mode.wizard.configure_title";
    // Not a fixed key: doneHeader() works it out from the engine refusal and the outputs at each
    // call, so the title can change while the page is shown.
    case WizardStep::done: return doneHeader().titleKey;
  }
  return {};
}

std::string ModeWizardModel::primaryLabelKey() const {
  switch (currentStep()) {
    case WizardStep::disclaimer: return "onboarding.disclaimer.continue";
    case WizardStep::crashReports: return "onboarding.crash_reports.continue";
    case WizardStep::done: return "use_mode.wizard.finish";
    default: return "use_mode.wizard.continue";
  }
}

bool ModeWizardModel::showsCancel() const { return !isFirstRun_ && currentStep() != WizardStep::disclaimer; }

bool ModeWizardModel::canContinue() const {
  switch (currentStep()) {
    case WizardStep::disclaimer: return acceptedDisclaimer_;
    case WizardStep::choose: return selected_.has_value();
    default: return true;
  }
}

void ModeWizardModel::advance() {
  // The primary button is disabled then, but its default-action shortcut must not get past it either.
  if (!canContinue()) return;
  switch (currentStep()) {
    case WizardStep::disclaimer: preferences_.acceptedPrivateAPIDisclaimer = true; break;
    // Stored even when unchanged: leaving the step is the user's answer.
    case WizardStep::crashReports: preferences_.crashReportsOptIn = crashReportsOptInDraft_; break;
    // finish() ends the wizard here, before the increment, so the index does not run past the last
    // step.
    case WizardStep::done: finish(); return;
    default: break;
  }
  // The index moves before enteredStep(), which looks at currentStep() to see where the user
  // arrived; changed() comes last so the listener sees the result of both.
  ++phaseIndex_;
  enteredStep();
  changed();
}

// Nothing stored by advance() is taken back: an accepted disclaimer stays accepted when the user
// returns to its page.
void ModeWizardModel::back() {
  if (phaseIndex_ < 1) return;
  --phaseIndex_;
  enteredStep();
  changed();
}

void ModeWizardModel::cancel() {
  if (dismiss) dismiss();
}

void ModeWizardModel::enteredStep() {
  // Access may have changed since the wizard was shown (a camera plugged in, a group granted).
  if (currentStep() == WizardStep::setup) readCameraAccess();
  if (currentStep() != WizardStep::done || selected_ != AppUseMode::avatarStudio ||
      draftDestination_ != AvatarVideoDestination::virtualCamera) {
    return;
  }
  // The first visit sets the service up (reading its state first, so an installed one is left
  // alone); later visits re-read it, so an approval or an install made meanwhile shows.
  if (!vcamSetUpStarted_ && ports_.ensureExtensionReady) {
    // Raised before the install starts, so going back and forward again takes the refresh below
    // instead of a second install. A first visit with another destination returns earlier and
    // leaves it unset, and the set-up still starts once the virtual camera is chosen.
    vcamSetUpStarted_ = true;
    installExtension();
    return;
  }
  if (ports_.refreshExtensionStatus) ports_.refreshExtensionStatus();
}

// Writes only the output setting of the chosen mode; the other draft is not stored. The mode
// follows, then the callback, so onFinished_ finds the new preferences in place, and the sheet
// closes last.
void ModeWizardModel::finish() {
  if (!selected_) return;
  const AppUseMode mode = *selected_;
  if (mode == AppUseMode::avatarStudio) {
    // NDI and frame sharing keep the avatar's transparency, but only a background the user never
    // chose is replaced: a colour or an image picked in the settings stays.
    const bool keepsAlpha =
        draftDestination_ == AvatarVideoDestination::ndi || draftDestination_ == AvatarVideoDestination::syphon;
    const bool untouchedBackground = storedAvatarBackgroundMode(preferences_.avatarBackgroundModeRaw.get()) ==
                                     AvatarBackgroundMode::defaultBackground;
    // The flag is true for NDI with the default background, false for NDI with a picked colour,
    // and false for the virtual camera whatever the background.
    preferences_.applyAvatarVideoDestination(draftDestination_, keepsAlpha && untouchedBackground);
  } else {
    preferences_.outputProtocolRaw = std::string(rawValue(draftProtocol_));
  }
  preferences_.applyUseMode(mode);
  if (onFinished_) onFinished_(mode);
  if (dismiss) dismiss();
}

// Holds the sheet open while a decision is still pending. The disclaimer counts once stored, not
// when its box is merely ticked. With Face Link stored and Avatar Studio selected this returns
// true; selecting Face Link again makes it false. When nothing is stored, a selection on a later
// run also blocks, since a value differs from an empty optional.
bool ModeWizardModel::blocksInteractiveDismiss() const {
  if (!preferences_.acceptedPrivateAPIDisclaimer.get()) return true;
  const auto stored = preferences_.chosenUseMode();
  if (isFirstRun_ && !stored) return true;
  if (!selected_) return false;
  return selected_ != stored;
}

// This setter and the four below stay silent when the value is unchanged, so a view that writes
// the model's own value back starts no further round of updates.
void ModeWizardModel::select(AppUseMode mode) {
  if (selected_ == mode) return;
  selected_ = mode;
  changed();
}

void ModeWizardModel::setDraftProtocol(TrackingOutputProtocol protocol) {
  if (draftProtocol_ == protocol) return;
  draftProtocol_ = protocol;
  changed();
}

void ModeWizardModel::setDraftDestination(AvatarVideoDestination destination) {
  if (draftDestination_ == destination) return;
  draftDestination_ = destination;
  changed();
}

void ModeWizardModel::setAcceptedDisclaimer(bool accepted) {
  if (acceptedDisclaimer_ == accepted) return;
  acceptedDisclaimer_ = accepted;
  changed();
}

void ModeWizardModel::setCrashReportsOptInDraft(bool optIn) {
  if (crashReportsOptInDraft_ == optIn) return;
  crashReportsOptInDraft_ = optIn;
  changed();
}

std::string ModeWizardModel::switchWarningKey(AppUseMode from, AppUseMode to) {
  if (from == to) return {};
  return from == AppUseMode::avatarStudio ? "use_mode.warn.avatar_to_face_link" : "use_mode.warn.face_link_to_avatar";
}

std::string ModeWizardModel::configureWarningKey() const {
  const auto stored = preferences_.chosenUseMode();
  if (!stored || !selected_) return {};
  return switchWarningKey(*stored, *selected_);
}

std::string ModeWizardModel::destinationHintKey(AvatarVideoDestination destination) {
  switch (destination) {
    case AvatarVideoDestination::none: return "use_mode.wizard.avatar_none_hint";
    case AvatarVideoDestination::virtualCamera: return "use_mode.wizard.avatar_vcam_hint";
    case AvatarVideoDestination::ndi: return "use_mode.wizard.avatar_ndi_hint";
    case AvatarVideoDestination::syphon: return "use_mode.wizard.avatar_syphon_hint";
  }
  return {};
}

const char* ModeWizardModel::stepName(WizardStep step) {
  switch (step) {
    case WizardStep::disclaimer: return "disclaimer";
    case WizardStep::crashReports: return "crashReports";
    case WizardStep::setup: return "setup";
    case WizardStep::choose: return "choose";
    case WizardStep::configure: return "configure";
    case WizardStep::done: return "done";
  }
  return "";
}

std::string ModeWizardModel::doneBody() const {
  const std::string mode = selected_ ? displayName(*selected_) : std::string();
  return L10n::t(faceEngineRefused() ? "use_mode.wizard.done_engine_refused" : "use_mode.wizard.done_body", mode);
}

// Built anew at each call from the port's current answer and vcamBusy_, not kept between calls.
// Without the outputs port a default WizardOutputState stands for not knowing.
std::optional<WizardReadinessSection> ModeWizardModel::readiness() const {
  if (selected_ != AppUseMode::avatarStudio) return std::nullopt;
  return WizardReadiness::section(draftDestination_, ports_.outputs ? ports_.outputs() : WizardOutputState{}, vcamBusy_);
}

WizardDoneHeader ModeWizardModel::doneHeader() const { return WizardReadiness::doneHeader(faceEngineRefused(), readiness()); }

bool ModeWizardModel::faceEngineRefused() const { return ports_.faceEngineRefusal && ports_.faceEngineRefusal().has_value(); }

std::optional<RefusalText> ModeWizardModel::faceEngineRefusal() const {
  if (!ports_.faceEngineRefusal) return std::nullopt;
  const auto refused = ports_.faceEngineRefusal();
  if (!refused) return std::nullopt;
  return describeRefusal(*refused);
}

// Without the port the last known state stays, which is notDetermined on a new wizard.
void ModeWizardModel::readCameraAccess() {
  if (ports_.cameraAccess) cameraAuth_ = ports_.cameraAccess();
}

// Where the system has a permission prompt or a privacy page, the button uses it. Linux has
// neither: access follows the video devices' permissions, which change without the application
// (a camera plugged in, a seat's access list, a group after logging in again), so the button looks
// again. An unanswered look never turns "no camera yet" into "denied".
void ModeWizardModel::requestCameraAccess() {
  switch (cameraAuth_) {
    case CameraAccessState::restricted:
    case CameraAccessState::denied:
      if (ports_.openCameraPrivacySettings) {
        ports_.openCameraPrivacySettings();
        return;
      }
      lookAgainAtCameraAccess();
      return;
    case CameraAccessState::notDetermined:
      if (!ports_.requestCameraAccess) {
        lookAgainAtCameraAccess();
        return;
      }
      ports_.requestCameraAccess([weak = weakFactory_.weak()](bool granted) {
        if (!weak) return;
        weak->cameraAuth_ = granted ? CameraAccessState::authorized : CameraAccessState::denied;
        weak->changed();
      });
      return;
    case CameraAccessState::authorized: return;
  }
}

void ModeWizardModel::lookAgainAtCameraAccess() {
  const CameraAccessState before = cameraAuth_;
  readCameraAccess();
  log::info("wizard", std::string("camera access looked at again: ") + cameraAccessName(cameraAuth_));
  // The first look signals even when nothing changed, because cameraLookedAgain_ itself is part of
  // what is shown. Denied and still denied signals on the first press and stays quiet on the
  // second; a change from denied to authorized signals on either.
  const bool wasLookedAgain = cameraLookedAgain_;
  cameraLookedAgain_ = true;
  if (cameraAuth_ != before || !wasLookedAgain) changed();
}

void ModeWizardModel::installExtension() {
  // One install at a time: a press while one runs is ignored, and the callback below lowers the
  // flag again.
  if (vcamBusy_) return;
  vcamBusy_ = true;
  changed();
  if (!ports_.ensureExtensionReady) {
    vcamBusy_ = false;
    changed();
    return;
  }
  ports_.ensureExtensionReady([weak = weakFactory_.weak()] {
    if (!weak) return;
    weak->vcamBusy_ = false;
    weak->changed();
  });
}

void ModeWizardModel::openExtensionSettings() {
  if (ports_.openExtensionSettings) ports_.openExtensionSettings();
}

void ModeWizardModel::presentRestart() {
  if (ports_.presentRestart) ports_.presentRestart();
}

}  // namespace kanvel
