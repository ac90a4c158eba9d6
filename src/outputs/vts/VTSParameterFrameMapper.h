#pragma once

#include "outputs/vts/VTubeStudioMessages.h"
#include "tracking/records/BlendshapeNamePlanKey.h"

#include <cstdint>
#include <vector>

namespace kanvel {
struct TrackingSnapshot;
}

namespace kanvel::vts {

// VTubeStudioParameterMapper::standardParameters of frame after frame, into one list that is kept.
// Which formula slot each blendshape feeds is worked out once for as long as the names stay the
// same, so a steady stream of frames allocates nothing.
class VTSParameterFrameMapper {
 public:
  // The parameters, valid until the next call.
  const std::vector<ParameterValue>& map(const TrackingSnapshot& snapshot, bool includeARKitCustom);

 private:
  void preparePlan(const TrackingSnapshot& snapshot);

  BlendshapeNamePlanKey planKey_;
  std::vector<int8_t> slots_;  // the unit slot per blendshape, or -1 for none
  std::vector<ParameterValue> params_;
};

}  // namespace kanvel::vts
