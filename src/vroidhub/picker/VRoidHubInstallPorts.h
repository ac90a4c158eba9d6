#pragma once

#include "platform/result/Result.h"

#include <filesystem>
#include <functional>
#include <string>

namespace kanvel {

class AppPreferences;
class VRoidHubCallbackCenter;

// What an install of a downloaded model touches outside the VRoid Hub session. Copied into the
// install's continuation, so an install outlives the sheet that started it.
struct VRoidHubInstallPorts {
  // Checks and copies the file in as the user's avatar model away from the main thread, then answers
  // on it; a failure carries its user-facing text.
  using InstallDone = std::function<void(const Result<void, std::string>&)>;
  std::function<void(const std::filesystem::path&, InstallDone)> installUserVRM;
  std::function<void()> refreshVRMSelection;
  std::function<void()> activateApplication;

  // The user's avatar store of the standard folders, the settings store's refresh, and the
  // callback centre's way of bringing the application forward; both outlive the ports.
  static VRoidHubInstallPorts standard(AppPreferences& preferences, VRoidHubCallbackCenter& callbackCenter);
};

}  // namespace kanvel
