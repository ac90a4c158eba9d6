#pragma once

#include "preferences/ModeWizardPorts.h"

#include <string>
#include <vector>

namespace kanvel {

// One readiness row of the setup step: a status mark, a heading, a detail and, optionally, a button.
struct WizardSetupRow {
  bool ok = false;
  std::string titleKey;
  std::string detailKey;
  std::string buttonKey;  // empty: no button
  bool operator==(const WizardSetupRow&) const = default;
};

// The setup step's three rows: the install location, the camera permission and the camera-extension
// note. None of them holds the user back.
class WizardSetupRows {
 public:
  // `lookedAgain`: the user pressed the camera button, which on Linux only looks again; a look that
  // found the same says so, so that the press is not met with an unchanged page.
  static std::vector<WizardSetupRow> rows(bool runsFromInstallLocation, CameraAccessState camera, bool lookedAgain = false);
  static std::string cameraDetailKey(CameraAccessState camera, bool lookedAgain = false);
};

}  // namespace kanvel
