#pragma once

#include "settings/TrackingOutputProtocol.h"
#include "tracking/records/BlendshapeNamePlanKey.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kanvel {

struct TrackingSnapshot;

// The iFacialMocap packet of frame after frame, written into one buffer that is kept. Which field
// each blendshape feeds is worked out once for as long as the names stay the same, so a steady
// stream of frames allocates nothing. The text is the one IFacialMocapPacketEncoder::encode gives.
class IFacialMocapFrameEncoder {
 public:
  // The packet, valid until the next call.
  const std::string& encode(const TrackingSnapshot& snapshot, IFacialMocapDataVersion version);

 private:
  void preparePlan(const TrackingSnapshot& snapshot);

  BlendshapeNamePlanKey planKey_;
  std::vector<int8_t> fields_;  // the receiver's field per blendshape, or -1 for none
  std::string packet_;
};

}  // namespace kanvel
