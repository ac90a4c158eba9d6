#pragma once

#include "pipeline/ExpressionMappingProfile.h"
#include "tracking/records/TrackingSnapshot.h"

#include <string_view>

// Applies an expression mapping to one snapshot: every blendshape, the tongue and the three head
// angles that have an enabled channel take the channel's output; everything else is copied. Pure.
namespace kanvel::ExpressionRemapper {

// The remapped copy. Of several channels with one id, the last in the profile wins. The pose
// rotation is not recomputed from remapped angles.
TrackingSnapshot apply(const TrackingSnapshot& snapshot, const ExpressionMappingProfile& profile);

// The input value of channel `id`: the tongue, a head angle, or the first blendshape of that exact
// name (0 when there is none).
float rawValue(std::string_view id, const TrackingSnapshot& snapshot);

}  // namespace kanvel::ExpressionRemapper
