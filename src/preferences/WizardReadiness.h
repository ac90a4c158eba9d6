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
  bool operator==(const WizardOutputState&) const = default;
};

// The done step's readiness section for Dudadu Zivode.
struct WizardReadinessSection {
  enum class Tone { secondary, warning };
  enum class Action { none, install, openExtensionSettings, restart };

  std::string textKey;  // empty: nothing is shown
  Tone tone = Tone::secondary;
  std::string errorText;  // already localized; shown in the danger colour when not empty
  Action action = Action::none;
  std::string actionKey;
  bool actionEnabled = true;
  bool operator==(const WizardReadinessSection&) const = default;
};

class WizardReadiness {
 public:
  static WizardReadinessSection section(AvatarVideoDestination destination, const WizardOutputState& outputs, bool busy);

 private:
  static WizardReadinessSection virtualCamera(const WizardOutputState& outputs, bool busy);
};

}  // namespace kanvel
