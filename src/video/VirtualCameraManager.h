#pragma once

#include "settings/Observable.h"

#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// Where rendered avatar frames go, and the camera extension's state. One instance for the process.
//
// The video outputs themselves (the virtual camera, NDI and frame sharing) are not built yet: a
// route is recorded and reported, no frame leaves the application, and the extension reads as not
// installed.
class VirtualCameraManager {
 public:
  enum class OutputRoute { off, virtualCamera, ndi, syphon };
  enum class ExtensionPhase { unknown, notInstalled, awaitingApproval, installed, needsReboot };

  static VirtualCameraManager& shared();

  Observable<ExtensionPhase> extensionPhase{ExtensionPhase::unknown};
  Observable<OutputRoute> outputRoute{OutputRoute::off};
  Observable<std::optional<std::string>> lastError;
  Observable<bool> mirrorOutput{false};
  bool compositeTransparentOntoBlack = false;

  void applyOutputRoute(OutputRoute route);
  void refreshStatus();

  // Called with (active, fps, width, height) after every route change; the avatar stage installs it.
  std::function<void(bool, int, int, int)> frameCaptureBinding;
};

// The process-wide NDI sender's availability. The NDI runtime is not loaded in this build.
class NDISender {
 public:
  static NDISender& shared();
  Observable<bool> isAvailable{false};
  bool refreshAvailability();
};

}  // namespace kanvel
