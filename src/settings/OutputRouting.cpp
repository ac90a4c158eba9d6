/*
 * Derives the whole output routing from the use mode and protocol, choosing the sender first and
 * most other flags from it.
 */
#include "settings/OutputRouting.h"

namespace kanvel {

namespace {

TrackingSenderKind senderFor(TrackingOutputProtocol protocol) {
  switch (protocol) {
    case TrackingOutputProtocol::vtsAPI: return TrackingSenderKind::vtubeStudio;
    case TrackingOutputProtocol::iFacialMocapUDP: return TrackingSenderKind::iFacialMocap;
    case TrackingOutputProtocol::vmc: return TrackingSenderKind::vmc;
  }
  // Reached only by a value outside the named cases.
  return TrackingSenderKind::vtubeStudio;
}

}  // namespace

OutputRouting OutputRouting::forMode(AppUseMode mode, TrackingOutputProtocol protocol) {
  OutputRouting routing;
  routing.avatarStageIsOutput = mode == AppUseMode::avatarStudio;
  // With the stage as output the protocol has no influence.
  routing.sender = routing.avatarStageIsOutput ? TrackingSenderKind::none : senderFor(protocol);
  routing.headSmoothingForcedOff = routing.avatarStageIsOutput;
  const bool toVTubeStudio = routing.sender == TrackingSenderKind::vtubeStudio;
  // Also true when the sender is `none`, so the avatar stage gets the remapped chain although
  // forwarderSends is false.
  routing.remapsChain = !toVTubeStudio;
  routing.forwarderSends = routing.sender == TrackingSenderKind::iFacialMocap || routing.sender == TrackingSenderKind::vmc;
  routing.vtubeStudioGetsSnapshot = toVTubeStudio;
  routing.sidePanelShowsVTSMapping = toVTubeStudio;
  return routing;
}

}  // namespace kanvel
