#include "vroidhub/picker/VRoidHubInstallPorts.h"

#include "settings/AppPreferences.h"
#include "stage/AvatarFileIntake.h"
#include "stage/VRMAssetStore.h"
#include "vroidhub/VRoidHubCallbackCenter.h"

namespace kanvel {

VRoidHubInstallPorts VRoidHubInstallPorts::standard(AppPreferences& preferences, VRoidHubCallbackCenter& callbackCenter) {
  VRoidHubInstallPorts ports;
  // Shared by every copy of the ports, so an install outlives the sheet that started it; the intake's
  // queue never holds them, so the last copy goes on the main thread.
  auto store = std::make_shared<VRMAssetStore>(preferences.defaults(), VRMAssetStore::standardUserDirectory(),
                                               VRMAssetStore::standardWebVRMFolder());
  auto intake = std::make_shared<AvatarFileIntake>();
  ports.installUserVRM = [store, intake](const std::filesystem::path& file, InstallDone done) {
    intake->installModel(*store, file, [done = std::move(done)](const Result<std::string, VRMAssetStoreError>& installed) {
      if (!installed.ok()) return done(Result<void, std::string>::failure(errorDescription(installed.error())));
      done(Result<void, std::string>::success());
    });
  };
  ports.refreshVRMSelection = [&preferences] { preferences.refreshVRMSelection(); };
  ports.activateApplication = [&callbackCenter] {
    if (auto& forward = callbackCenter.bringApplicationForward) forward();
  };
  return ports;
}

}  // namespace kanvel
