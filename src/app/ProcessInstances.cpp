#include "app/ProcessInstances.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/files/AppPaths.h"
#include "platform/framesharing/FrameServerName.h"
#include "platform/keychain/Keychain.h"
#include "platform/sysext/ProcessExtensionManager.h"
#include "settings/AppPreferences.h"
#include "settings/CrashReporting.h"
#include "stage/web/WebViewStorage.h"
#include "video/CameraExtensionInstaller.h"
#include "video/FrameSenderAdapter.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"
#include "video/VirtualCameraManager.h"
#include "video/VirtualCameraSink.h"
#include "vroidhub/VRoidHubBrowserLauncher.h"
#include "vroidhub/VRoidHubSession.h"

namespace kanvel {

struct ProcessInstances::Extension {
  explicit Extension(time::Clock& clock) : manager(CameraExtensionInstaller::extensionExecutable()), installer(manager, clock) {}
  sysext::ProcessExtensionManager manager;
  CameraExtensionInstaller installer;
};

struct ProcessInstances::VideoRoutes {
  VideoRoutes(NDISender& ndiSender, SyphonSender& syphonSender, CameraExtensionInstaller& installer, time::Clock& clock)
      : sink(cmio::deviceSocketPath().string(), clock),
        ndi(ndiSender, &NDISender::preferredSourceName),
        syphon(syphonSender, &SyphonSender::preferredServerName),
        manager(VirtualCameraManager::Outputs{sink, ndi, syphon},
                VirtualCameraManager::Extension{installer, CameraExtensionInstaller::extensionExecutable()}, clock) {}
  VirtualCameraSink sink;
  FrameSenderAdapter<NDISender> ndi;
  FrameSenderAdapter<SyphonSender> syphon;
  VirtualCameraManager manager;
};

struct ProcessInstances::VRoidHub {
  VRoidHub(AppPreferences& preferences, VRoidHubCallbackCenter& callbacks, time::Clock& clock)
      : preferences(preferences),
        tokenStore(platform::keychain::systemKeychain()),
        oauth({[this] { return VRoidHubConfig::fromPreferences(this->preferences); }, tokenStore, callbacks,
               gtkBrowserLauncher(), clock}),
        api([this] { return VRoidHubConfig::fromPreferences(this->preferences); }),
        session({[this] { return VRoidHubConfig::fromPreferences(this->preferences); }, oauth, api, tokenStore,
                 preferences.defaults(), clock, downloads}) {}

  AppPreferences& preferences;
  VRoidHubTokenStore tokenStore;
  VRoidHubDownloadFolder downloads;
  VRoidHubOAuthClient oauth;
  VRoidHubAPIClient api;
  VRoidHubSession session;
};

ProcessInstances::ProcessInstances(time::Clock& clock) : clock_(clock) {}

ProcessInstances::~ProcessInstances() = default;

CrashReporting& ProcessInstances::crashReporting() { return CrashReporting::shared(); }

NDISender& ProcessInstances::ndi() {
  if (!ndi_) ndi_ = std::make_unique<NDISender>(NDISender::Options{});
  return *ndi_;
}

SyphonSender& ProcessInstances::syphon() {
  if (!syphon_) syphon_ = std::make_unique<SyphonSender>(SyphonSender::Options{platform::frame_server_name::defaultFolder()});
  return *syphon_;
}

CameraExtensionInstaller& ProcessInstances::extensionInstaller() {
  if (!extension_) extension_ = std::make_unique<Extension>(clock_);
  return extension_->installer;
}

VirtualCameraManager& ProcessInstances::virtualCamera() {
  if (!routes_) routes_ = std::make_unique<VideoRoutes>(ndi(), syphon(), extensionInstaller(), clock_);
  return routes_->manager;
}

WebViewStorage& ProcessInstances::webViewStorage() {
  if (!webViewStorage_) {
    webViewStorage_ = std::make_unique<WebViewStorage>(files::webViewDataDirectory(), files::webViewCacheDirectory());
  }
  return *webViewStorage_;
}

VRoidHubSession& ProcessInstances::vroidHubSession(AppPreferences& preferences) {
  if (!vroidHub_) vroidHub_ = new VRoidHub(preferences, vroidHubCallbacks_, clock_);
  return vroidHub_->session;
}

}  // namespace kanvel
