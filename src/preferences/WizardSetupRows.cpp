#include "preferences/WizardSetupRows.h"

namespace kanvel {

std::vector<WizardSetupRow> WizardSetupRows::rows(bool runsFromInstallLocation, CameraAccessState camera, bool lookedAgain) {
  const bool cameraOK = camera == CameraAccessState::authorized;
  return {
      {runsFromInstallLocation, "onboarding.setup.applications_title",
       runsFromInstallLocation ? "onboarding.setup.applications_ok" : "onboarding.setup.applications_need", ""},
      {cameraOK, "onboarding.setup.camera_title", cameraDetailKey(camera, lookedAgain),
       cameraOK ? "" : "onboarding.setup.camera_button"},
      // A note, not a check: the extension is installed later, from the done step or the settings.
      {true, "onboarding.setup.extension_title", "onboarding.setup.extension_body", ""},
  };
}

std::string WizardSetupRows::cameraDetailKey(CameraAccessState camera, bool lookedAgain) {
  switch (camera) {
    case CameraAccessState::restricted:
    case CameraAccessState::denied: return lookedAgain ? "onboarding.setup.camera_denied_again" : "onboarding.setup.camera_denied";
    case CameraAccessState::authorized: return "onboarding.setup.camera_ok";
    case CameraAccessState::notDetermined: break;
  }
  return lookedAgain ? "onboarding.setup.camera_need_again" : "onboarding.setup.camera_need";
}

}  // namespace kanvel
