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

CameraVisibility visibilityOf(const std::optional<CameraReach>& reach) {
  if (!reach) return CameraVisibility::unknown;
  if (reach->pipeWire || reach->v4l2Loopback) return CameraVisibility::seen;
  if (reach->pipeWireStarting) return CameraVisibility::starting;
  return CameraVisibility::unseen;
}

}  // namespace kanvel
