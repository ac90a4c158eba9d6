#pragma once

#include "platform/result/Result.h"

#include <filesystem>
#include <functional>
#include <string>

namespace kanvel {

class AppPreferences;

// What an install of a downloaded model touches outside the VRoid Hub session. Copied into the
// install's continuation, so an install outlives the sheet that started it.
struct VRoidHubInstallPorts {
  // Copies the file in as the user's avatar model; a failure carries its user-facing text.
  std::function<Result<void, std::string>(const std::filesystem::path&)> installUserVRM;
  std::function<void()> refreshVRMSelection;
  std::function<void()> activateApplication;

  // The user's avatar store of the standard folders, the settings store's refresh, and the
  // callback centre's way of bringing the application forward.
  static VRoidHubInstallPorts standard(AppPreferences& preferences);
};

}  // namespace kanvel
