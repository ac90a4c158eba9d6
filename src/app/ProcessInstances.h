#pragma once

#include "platform/time/Clock.h"
#include "vroidhub/VRoidHubCallbackCenter.h"

#include <memory>

namespace kanvel {

class AppPreferences;
class CameraExtensionInstaller;
class CrashReporting;
class NDISender;
class SyphonSender;
class VirtualCameraManager;
class VRoidHubSession;
class WebViewStorage;

// The process-wide single instances and the application's clock. The application entry owns them
// and hands each to what needs it; nothing below the entry makes one or looks one up. Each is made
// on its first use, after the instances it is built over, so a second launch that only hands its URL
// on never loads the NDI runtime or looks for the frame-sharing transport. Main thread only.
class ProcessInstances {
 public:
  explicit ProcessInstances(time::Clock& clock);
  ~ProcessInstances();
  ProcessInstances(const ProcessInstances&) = delete;
  ProcessInstances& operator=(const ProcessInstances&) = delete;

  time::Clock& clock() { return clock_; }
  // Applies the user's crash-report choice in this process and for the camera extension.
  CrashReporting& crashReporting();
  NDISender& ndi();
  SyphonSender& syphon();
  // The extension beside the running executable, its requests timed on the clock.
  CameraExtensionInstaller& extensionInstaller();
  // Frames to the camera device's sink, NDI or frame sharing; the sink's retries on the clock.
  VirtualCameraManager& virtualCamera();
  // Where "kanvel:" URLs meet the VRoid Hub login that waits for one.
  VRoidHubCallbackCenter& vroidHubCallbacks() { return vroidHubCallbacks_; }
  // The one VRoid Hub account's session over the Secret Service, the default browser and the VRoid
  // Hub configuration of `preferences`, which the first call fixes. It lives for the process.
  VRoidHubSession& vroidHubSession(AppPreferences& preferences);
  // The avatar pages' storage and caches, in Kanvel's own folders; every web view shares it.
  WebViewStorage& webViewStorage();

 private:
  struct Extension;
  struct VideoRoutes;
  struct VRoidHub;

  time::Clock& clock_;
  VRoidHubCallbackCenter vroidHubCallbacks_;
  // Destroyed from the last down: the routes hold the senders and the installer.
  std::unique_ptr<NDISender> ndi_;
  std::unique_ptr<SyphonSender> syphon_;
  std::unique_ptr<Extension> extension_;
  std::unique_ptr<WebViewStorage> webViewStorage_;
  std::unique_ptr<VideoRoutes> routes_;
  // Never destroyed, like the session it holds: it lives for the process.
  VRoidHub* vroidHub_ = nullptr;
};

}  // namespace kanvel
