#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kanvel {

// Which readers the camera service makes "kanvel Camera" reach, as its device describes itself: a
// PipeWire node that other applications open, a v4l2loopback device for programs that only open
// /dev/video. Without either, only programs that speak the service's own socket see the avatar.
struct CameraReach {
  bool pipeWire = false;
  // The PipeWire node is being started: it may yet come.
  bool pipeWireStarting = false;
  bool v4l2Loopback = false;
  // The service's own words (English, for the log and the tooltip): "not on PipeWire: …".
  std::string serviceStatus;

  static CameraReach fromDescription(uint32_t publisherFlags, std::string serviceStatus);
  // No reader outside the service's socket sees the camera, and none is on its way.
  bool reachesNoReader() const { return !pipeWire && !pipeWireStarting && !v4l2Loopback; }
  bool operator==(const CameraReach&) const = default;
};

// Whether other applications can see "kanvel Camera": the one answer every window gives (the main
// window's banner, the wizard's last page, the settings pane).
enum class CameraVisibility {
  unknown,   // the service is not installed, or has not said yet
  seen,      // a PipeWire node or a v4l2loopback device carries it
  starting,  // its PipeWire node is on the way
  unseen,    // only programs that speak the service's socket see it
};

CameraVisibility visibilityOf(const std::optional<CameraReach>& reach);

}  // namespace kanvel
