/*
 * Translates a status by exact match in one phrase table, then by the running prefix, and hands
 * back anything else unchanged.
 */
#include "tracking/camera/CameraStatusText.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

// CameraCapture's running status: "Camera · <device> · <width>×<height>".
constexpr std::string_view kRunningPrefix = "Camera \u00B7 ";

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& cameraStatusKeys() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<std::pair<std::string_view, std::string_view>> keys = {
      {"Camera idle", "camera.status.idle"},
      {"Camera permission denied", "camera.status.permission_denied"},
      {"No camera available", "camera.status.no_camera"},
      {"Camera configure failed", "camera.status.configure_failed"},
      {"Camera failed to start", "camera.status.failed_to_start"},
      {"Camera stopped", "camera.status.stopped"},
  };
  return keys;
}

std::string cameraStatusText(std::string_view status) {
  for (const auto& [english, key] : cameraStatusKeys()) {
    if (status == english) return L10n::t(key);
  }
  // The device and size pass through untranslated: "Camera · Desk · 640×480" hands "Desk ·
  // 640×480" to the format string.
  if (status.starts_with(kRunningPrefix)) return L10n::t("camera.status.running_fmt", std::string(status.substr(kRunningPrefix.size())));
  return std::string(status);
}

}  // namespace kanvel
