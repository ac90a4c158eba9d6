#pragma once

#include "platform/files/TrustedLibrary.h"
#include "preferences/WizardReadiness.h"

#include <functional>
#include <optional>

namespace kanvel {

// The camera permission as the setup step shows it; the order is the platform's numbering.
enum class CameraAccessState { notDetermined, restricted, denied, authorized };

// What the wizard asks of the rest of the application. Every member may be empty: the wizard then
// skips that action, which is what tests of the pure flow want.
struct ModeWizardPorts {
  std::function<void()> refreshNDIAvailability;
  // Re-reads the camera extension's phase into the observed video-output manager.
  std::function<void()> refreshExtensionStatus;
  // Installs the extension when it is missing (or offers the restart when one is pending) and calls
  // `done` once that has finished, whatever the outcome.
  std::function<void(std::function<void()> done)> ensureExtensionReady;
  std::function<void()> openExtensionSettings;
  // True while the last page shows the virtual camera: what the camera service can do is asked
  // again and again meanwhile (a PipeWire daemon started later changes it); false when it no longer does.
  std::function<void(bool watching)> watchExtension;
  std::function<void()> presentRestart;
  std::function<CameraAccessState()> cameraAccess;
  // Asks for camera access; `answer` gets whether it was granted, possibly later. Where the system
  // has no prompt (or no privacy page) the port stays empty and the camera button looks again.
  std::function<void(std::function<void(bool granted)> answer)> requestCameraAccess;
  std::function<void()> openCameraPrivacySettings;
  // Whether the application runs from where it is installed (see InstallLocation).
  std::function<bool()> runsFromInstallLocation;
  // The face engine the trust rule refused, if it did: face tracking cannot start.
  std::function<std::optional<files::RefusedFile>()> faceEngineRefusal;
  // What the done step reads of the video outputs; empty: nothing is known of them yet.
  std::function<WizardOutputState()> outputs;
};

}  // namespace kanvel
