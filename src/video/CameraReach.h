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

// What the camera service did when the application last asked it to describe itself. A program
// that holds the service's socket without working as the service is told by what it did: the
// windows say "answers nothing" or "speaks another protocol" rather than "installed".
enum class ServiceReply {
  absent,         // nothing listens at the socket: not installed, not started, or still starting
  described,      // it described "kanvel Camera"
  silent,         // it accepted the connection and answered nothing in time
  foreign,        // it sent something that is not a message of the device protocol
  otherMessages,  // it sent messages of the protocol, never its description
  framesOnly,     // it only sent frames
  hungUp,         // it closed the connection without answering
  refused,        // it described itself but would not take the sink stream
};

struct CameraServiceAnswer {
  ServiceReply reply = ServiceReply::absent;
  std::optional<CameraReach> reach;  // what it said of its readers, when it described itself
  std::string refusal;               // English, for the log: why it would not take the stream

  bool answers() const { return reply == ServiceReply::described; }
  // Something holds the socket, yet does not work as the camera service.
  bool misbehaves() const { return reply != ServiceReply::absent && reply != ServiceReply::described; }
  bool operator==(const CameraServiceAnswer&) const = default;
};

// The log's words for what the service did ("answers nothing", …).
const char* logText(ServiceReply reply);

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
