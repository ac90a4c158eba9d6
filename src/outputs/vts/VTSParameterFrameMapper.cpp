/*
 * Copies each frame's blendshape values into formula slots and has the parameter mapper write the
 * results into a list that is reused. The slot table runs parallel to the snapshot's blendshapes
 * and is rebuilt when planKey_ no longer matches, which must happen before the values are read.
 */
#include "outputs/vts/VTSParameterFrameMapper.h"

#include "outputs/vts/VTubeStudioParameterMapper.h"
#include "tracking/records/TrackingSnapshot.h"

namespace kanvel::vts {

const std::vector<ParameterValue>& VTSParameterFrameMapper::map(const TrackingSnapshot& snapshot,
                                                                bool includeARKitCustom) {
  namespace Mapper = VTubeStudioParameterMapper;
  if (!planKey_.matches(snapshot)) preparePlan(snapshot);
  // Zeroed for each frame, so a slot that no blendshape feeds reads 0 and not the value of an
  // earlier frame.
  Mapper::UnitSlots units{};
  // In snapshot order, so that of two names for one slot the later one counts.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] >= 0) units[static_cast<size_t>(slots_[i])] = Mapper::unitValue(snapshot.blendshapes[i].value);
  }
  Mapper::writeParameters(units, snapshot, includeARKitCustom, params_);
  return params_;
}

void VTSParameterFrameMapper::preparePlan(const TrackingSnapshot& snapshot) {
  slots_.clear();
  slots_.reserve(snapshot.blendshapes.size());
  for (const BlendshapeValue& shape : snapshot.blendshapes)
    slots_.push_back(static_cast<int8_t>(VTubeStudioParameterMapper::unitSlot(shape.name)));
  planKey_.remember(snapshot);
}

}  // namespace kanvel::vts
