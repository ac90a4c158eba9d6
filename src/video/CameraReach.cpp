#include "video/CameraReach.h"

#include "platform/cmio/CameraMessage.h"

namespace kanvel {

CameraReach CameraReach::fromDescription(uint32_t publisherFlags, std::string serviceStatus) {
  CameraReach reach;
  reach.pipeWire = (publisherFlags & cmio::kPublishedToPipeWire) != 0;
  reach.pipeWireStarting = !reach.pipeWire && (publisherFlags & cmio::kPublishingToPipeWire) != 0;
  reach.v4l2Loopback = (publisherFlags & cmio::kPublishedToV4L2Loopback) != 0;
  reach.serviceStatus = std::move(serviceStatus);
  return reach;
}

const char* logText(ServiceReply reply) {
  switch (reply) {
    case ServiceReply::absent: return "nothing listens at its socket";
    case ServiceReply::described: return "it describes \"kanvel Camera\"";
    case ServiceReply::silent: return "it answers nothing";
    case ServiceReply::foreign: return "it speaks another protocol";
    case ServiceReply::otherMessages: return "it answers with other messages, never its description";
    case ServiceReply::framesOnly: return "it only sends frames, never its description";
    case ServiceReply::hungUp: return "it closes the connection without answering";
    case ServiceReply::refused: return "it refuses the sink stream";
  }
  return "";
}

CameraVisibility visibilityOf(const std::optional<CameraReach>& reach) {
  if (!reach) return CameraVisibility::unknown;
  if (reach->pipeWire || reach->v4l2Loopback) return CameraVisibility::seen;
  if (reach->pipeWireStarting) return CameraVisibility::starting;
  return CameraVisibility::unseen;
}

}  // namespace kanvel
