#include "video/VirtualCameraManager.h"

#include "platform/log/Log.h"

namespace kanvel {
namespace {

const char* routeName(VirtualCameraManager::OutputRoute route) {
  switch (route) {
    case VirtualCameraManager::OutputRoute::off: return "off";
    case VirtualCameraManager::OutputRoute::virtualCamera: return "virtual camera";
    case VirtualCameraManager::OutputRoute::ndi: return "NDI";
    case VirtualCameraManager::OutputRoute::syphon: return "frame sharing";
  }
  return "off";
}

}  // namespace

VirtualCameraManager& VirtualCameraManager::shared() {
  static VirtualCameraManager manager;
  return manager;
}

void VirtualCameraManager::applyOutputRoute(OutputRoute route) {
  if (route == OutputRoute::off || route != outputRoute.get()) {
    lastError = std::nullopt;
    outputRoute = route;
    log::info("video", std::string("avatar video route: ") + routeName(route));
  }
  if (frameCaptureBinding) frameCaptureBinding(route != OutputRoute::off, 30, 1920, 1080);
}

void VirtualCameraManager::refreshStatus() { extensionPhase = ExtensionPhase::notInstalled; }

NDISender& NDISender::shared() {
  static NDISender sender;
  return sender;
}

bool NDISender::refreshAvailability() { return isAvailable.get(); }

}  // namespace kanvel
