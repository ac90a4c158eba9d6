#pragma once

#include "outputs/vmc/VMCBlendFrame.h"
#include "tracking/records/BlendshapeNamePlanKey.h"

#include <cstdint>
#include <vector>

namespace kanvel {

struct TrackingSnapshot;

// The VMC messages of frame after frame, written into one frame that is kept. The messages' order
// and every byte before each value (address, type tags, name) are worked out once for as long as
// the names stay the same, so a steady stream of frames allocates nothing. The bytes are the ones
// encodeBlendFrame(blendshapeUnits(snapshot), vmcHeadRotation(yaw, pitch, roll)) gives.
class VMCBlendFrameEncoder {
 public:
  // The frame, valid until the next call.
  const VMCBlendFrame& encode(const TrackingSnapshot& snapshot);

 private:
  void preparePlan(const TrackingSnapshot& snapshot);

  BlendshapeNamePlanKey planKey_;
  std::vector<uint32_t> messageOf_;  // per blendshape, the message that carries its value
  uint32_t tongueMessage_ = 0;
  std::vector<uint8_t> prefixes_;  // each message's bytes up to its value, back to back
  std::vector<size_t> prefixEnds_;
  std::vector<float> values_;  // per message
  VMCBlendFrame frame_;
};

}  // namespace kanvel
