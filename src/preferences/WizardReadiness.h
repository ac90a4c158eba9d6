#pragma once

#include "settings/AppEnumerations.h"
#include "video/VirtualCameraManager.h"

#include <optional>
#include <string>

namespace kanvel {

// What the done step reads of the video outputs.
struct WizardOutputState {
  VirtualCameraManager::ExtensionPhase extensionPhase = VirtualCameraManager::ExtensionPhase::unknown;
  std::optional<std::string> lastError;
  bool ndiAvailable = false;
  bool frameSharingAvailable = false;
  // Localized, "" while NDI is available: why it cannot start, and where its runtime is looked for.
  std::string ndiUnavailableHeadline;
  std::string ndiUnavailableDetail;
  // Localized, "" while frame sharing can start: what is missing, and what to do about it.
  std::string frameSharingUnavailableHeadline{};
  std::string frameSharingUnavailableDetail{};
  // Whether other applications see "kanvel Camera", as the main window's banner reads it too.
  CameraVisibility cameraVisibility = CameraVisibility::unknown;
  // What the camera service did when last asked: it may run though nothing is installed (started by
  // hand), or a program holding its socket may not work as the service.
  CameraServiceAnswer serviceAnswer{};
  // Which readers the service says it reaches (PipeWire, a v4l2loopback device); none before it said.
  std::optional<CameraReach> cameraReach{};
  bool operator==(const WizardOutputState&) const = default;
};

// The done step's readiness section for Dudadu Zivode.
struct WizardReadinessSection {
  enum class Tone { secondary, warning };
  enum class Action { none, install, openExtensionSettings, restart };
  // Whether the chosen output works once the wizard finishes, as far as is known yet: the done step
  // shows its green mark and "Ready" only for `ready`.
  enum class Readiness { ready, checking, attention };

  std::string textKey;  // empty: nothing is shown
  Tone tone = Tone::secondary;
  std::string errorText;  // already localized; shown in the danger colour when not empty
  std::string detailText;  // already localized; shown under the text in its tone when not empty
  Action action = Action::none;
  std::string actionKey;
  bool actionEnabled = true;
  Readiness readiness = Readiness::ready;
  bool operator==(const WizardReadinessSection&) const = default;
};

// The done step's title and the mark beside its body.
struct WizardDoneHeader {
  std::string titleKey;
  WizardReadinessSection::Readiness mark = WizardReadinessSection::Readiness::ready;
  bool operator==(const WizardDoneHeader&) const = default;
};

class WizardReadiness {
 public:
  static WizardReadinessSection section(AvatarVideoDestination destination, const WizardOutputState& outputs, bool busy);
  // `section` is the done step's readiness section, none in Face Link.
  static WizardDoneHeader doneHeader(bool faceEngineRefused, const std::optional<WizardReadinessSection>& section);

  // A destination is offered even when it cannot start, but its name says so.
  static std::string choiceLabel(AvatarVideoDestination destination, const WizardOutputState& outputs);
  static bool canStart(AvatarVideoDestination destination, const WizardOutputState& outputs);
  // The configure step's warning under the chosen destination's hint (why it cannot start, in one
  // line); "" when it can start.
  static std::string configureWarning(AvatarVideoDestination destination, const WizardOutputState& outputs);

 private:
  static WizardReadinessSection virtualCamera(const WizardOutputState& outputs, bool busy);
  static WizardReadinessSection runningService(const WizardOutputState& outputs);
  static WizardReadinessSection startedByHand(const WizardOutputState& outputs);
};

}  // namespace kanvel
