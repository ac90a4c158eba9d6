#pragma once

#include "editors/mapping/DualAxisGraphGeometry.h"
#include "outputs/vts/VTSMappingProfile.h"
#include "pipeline/MappingChannel.h"

#include <utility>
#include <vector>

// The axis ranges the two mapping editors give their graphs. The input axis always holds the
// channel's default range with a margin; the output axis is the output map range (widened by the
// bound VTube Studio parameter's own range), so the map's ends sit on the axis ends.
namespace kanvel::MappingAxisRanges {

using Range = std::pair<float, float>;

// The expression channel's default range: ±(just under π/2) for the head angles, else 0..1.
Range expressionDefaultRange(const std::string& id);

// Both axes of an expression channel.
DualAxisRanges expressionAxes(const MappingChannel& channel);

// The VTube Studio channel's input axis around its clamp ends and its default input range.
Range vtsInAxis(const MappingChannel& channel, float defaultMin, float defaultMax);

// The VTube Studio channel's output axis.
Range vtsOutAxis(const MappingChannel& channel, const std::vector<vts::VTSLive2DParameter>& parameters);

// Both axes of a VTube Studio channel.
DualAxisRanges vtsAxes(const MappingChannel& channel, const std::vector<vts::VTSLive2DParameter>& parameters);

}  // namespace kanvel::MappingAxisRanges
