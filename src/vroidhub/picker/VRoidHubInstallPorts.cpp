#include "vroidhub/picker/VRoidHubInstallPorts.h"

#include "settings/AppPreferences.h"
#include "stage/VRMAssetStore.h"
#include "vroidhub/VRoidHubCallbackCenter.h"

namespace kanvel {

VRoidHubInstallPorts VRoidHubInstallPorts::standard(AppPreferences& preferences) {
  VRoidHubInstallPorts ports;
  ports.installUserVRM = [&preferences](const std::filesystem::path& file) -> Result<void, std::string> {
    VRMAssetStore store(preferences.defaults(), VRMAssetStore::standardUserDirectory(), VRMAssetStore::standardWebVRMFolder());
    auto installed = store.installUserVRM(file);
    if (!installed.ok()) return Result<void, std::string>::failure(errorDescription(installed.error()));
    return Result<void, std::string>::success();
  };
  ports.refreshVRMSelection = [&preferences] { preferences.refreshVRMSelection(); };
  ports.activateApplication = [] {
    if (auto& forward = VRoidHubCallbackCenter::shared().bringApplicationForward) forward();
  };
  return ports;
}

}  // namespace kanvel
