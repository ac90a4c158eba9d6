#pragma once

#include "settings/AppEnumerations.h"
#include "settings/TrackingOutputProtocol.h"

namespace kanvel {

// The tracking sender that runs; `none` when the avatar stage's video is the output.
enum class TrackingSenderKind { none, vtubeStudio, iFacialMocap, vmc };

// Everything the use mode and the output protocol decide together, computed in one place so that the
// per-frame chain, the 60 Hz forwarder, the window's output clients and the side panel never disagree.
struct OutputRouting {
  // Dudadu Zivode: the avatar stage renders the tracking and its video is what leaves the application.
  bool avatarStageIsOutput = false;
  TrackingSenderKind sender = TrackingSenderKind::vtubeStudio;
  // The avatar follows raw motion, so head smoothing is forced off there.
  bool headSmoothingForcedOff = false;
  // VTube Studio applies its own per-model mapping: only the other routes remap the chain.
  bool remapsChain = false;
  // The 60 Hz interpolator outputs go to `sender`.
  bool forwarderSends = false;
  // The unremapped snapshot goes to VTube Studio once per camera frame.
  bool vtubeStudioGetsSnapshot = true;
  // The side panel edits VTube Studio's mapping instead of the expression mapping.
  bool sidePanelShowsVTSMapping = true;

  bool operator==(const OutputRouting&) const = default;

  static OutputRouting forMode(AppUseMode mode, TrackingOutputProtocol protocol);
};

}  // namespace kanvel
