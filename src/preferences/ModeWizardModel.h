#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "preferences/ModeWizardPorts.h"
#include "settings/AppPreferences.h"
#include "settings/RefusalText.h"
#include "settings/TrackingOutputProtocol.h"

#include <functional>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel {

enum class WizardStep { disclaimer, crashReports, setup, choose, configure, done };

// Every rule of the mode wizard, free of widgets: the step list chosen at show time, navigation on
// a clamped index, what each step stores when it is left, the finish, and the dismissal rule. The
// sheet only presents it. Main thread only.
class ModeWizardModel {
 public:
  ModeWizardModel(AppPreferences& preferences, bool isFirstRun, std::function<void(AppUseMode)> onFinished,
                  ModeWizardPorts ports = {});
  ModeWizardModel(const ModeWizardModel&) = delete;
  ModeWizardModel& operator=(const ModeWizardModel&) = delete;

  // Any change of what the sheet shows.
  sigc::signal<void()> signalChanged;
  // Closes the sheet; set by the view.
  std::function<void()> dismiss;

  // Once per presentation, before the user can act: the step list and the drafts from the store.
  void show();

  const std::vector<WizardStep>& steps() const { return steps_; }
  WizardStep currentStep() const;
  int phaseIndex() const { return phaseIndex_; }
  bool isFirstRun() const { return isFirstRun_; }

  std::string stepTitleKey() const;
  std::string primaryLabelKey() const;
  bool showsCancel() const;
  bool showsBack() const { return phaseIndex_ >= 1; }
  bool canContinue() const;

  void advance();
  void back();
  void cancel();
  void finish();
  bool blocksInteractiveDismiss() const;

  // Drafts and checkboxes; setting one stores nothing.
  std::optional<AppUseMode> selected() const { return selected_; }
  void select(AppUseMode mode);
  TrackingOutputProtocol draftProtocol() const { return draftProtocol_; }
  void setDraftProtocol(TrackingOutputProtocol protocol);
  AvatarVideoDestination draftDestination() const { return draftDestination_; }
  void setDraftDestination(AvatarVideoDestination destination);
  bool acceptedDisclaimer() const { return acceptedDisclaimer_; }
  void setAcceptedDisclaimer(bool accepted);
  bool crashReportsOptInDraft() const { return crashReportsOptInDraft_; }
  void setCrashReportsOptInDraft(bool optIn);

  // The warning key for switching the stored mode to the selected one; empty for the same mode.
  static std::string switchWarningKey(AppUseMode from, AppUseMode to);
  // The configure step's warning: empty unless a valid mode is stored and a different one selected.
  std::string configureWarningKey() const;
  // The done step's body, filled with the selected mode's name. While the face engine is refused it
  // says that face tracking cannot start, never that the application is set up.
  std::string doneBody() const;
  // Why the face engine cannot start and the command that allows it; none while nothing refused it.
  std::optional<RefusalText> faceEngineRefusal() const;
  // Whether the face engine was refused, without wording why.
  bool faceEngineRefused() const;
  // The done step's readiness section for the chosen destination; none in Face Link.
  std::optional<WizardReadinessSection> readiness() const;
  // The done step's title and mark: "Ready" with the green mark only when nothing is missing or
  // still being looked at.
  WizardDoneHeader doneHeader() const;
  // The configure step's hint under the destination picker.
  static std::string destinationHintKey(AvatarVideoDestination destination);
  static const char* stepName(WizardStep step);
  std::string vrmDisplayName() const { return preferences_.vrmDisplayName.get(); }

  // Setup step: the camera permission, read when the wizard is shown and when the step is entered,
  // and its one action.
  CameraAccessState cameraAuth() const { return cameraAuth_; }
  // The user pressed the camera button and it could only look again.
  bool cameraLookedAgain() const { return cameraLookedAgain_; }
  void requestCameraAccess();

  // Done step: the extension install started from the wizard. The first time the done step is
  // shown for the virtual camera it starts by itself, as the setup step promised; after that (a
  // failure to retry, say) it waits for the button.
  bool vcamBusy() const { return vcamBusy_; }
  void installExtension();
  void openExtensionSettings();
  void presentRestart();

  const ModeWizardPorts& ports() const { return ports_; }

 private:
  void enteredStep();
  void readCameraAccess();
  void lookAgainAtCameraAccess();
  void changed() { signalChanged.emit(); }

  AppPreferences& preferences_;
  bool isFirstRun_;
  std::function<void(AppUseMode)> onFinished_;
  ModeWizardPorts ports_;
  std::vector<WizardStep> steps_;
  int phaseIndex_ = 0;
  std::optional<AppUseMode> selected_;
  TrackingOutputProtocol draftProtocol_ = TrackingOutputProtocol::vtsAPI;
  AvatarVideoDestination draftDestination_ = AvatarVideoDestination::virtualCamera;
  bool vcamBusy_ = false;
  bool vcamSetUpStarted_ = false;
  CameraAccessState cameraAuth_ = CameraAccessState::notDetermined;
  bool cameraLookedAgain_ = false;
  bool acceptedDisclaimer_ = false;
  bool crashReportsOptInDraft_ = false;
  // A late camera or install answer finds the wizard gone.
  WeakFactory<ModeWizardModel> weakFactory_{this};
};

}  // namespace kanvel
