#pragma once

#include "editors/mapping/MappingRangeField.h"
#include "outputs/vts/MappingRangeClipboard.h"
#include "pipeline/MappingChannel.h"
#include "tracking/records/TrackingSnapshot.h"

#include <string>

// What each control of the expression channel editor makes of the channel it was built from. The
// controller normalises the result (output clamp on the map range, map on, exact confidence).
namespace kanvel::ExpressionChannelEdits {

// A graph field: the end as typed.
MappingChannel rangeEnd(const MappingChannel& channel, MappingRangeField field, float value);

// All three ranges back to the channel's default range, the output map on; switches, inversion and
// smoothing stay.
MappingChannel reset(const MappingChannel& channel);

MappingChannel pasted(const MappingChannel& channel, const vts::MappingRangeClipboard& record);

// The live pair of a channel from a snapshot: the raw input and its mapped output (the raw input
// again while the channel is disabled).
struct LiveReading {
  float raw = 0;
  float mapped = 0;
  bool operator==(const LiveReading&) const = default;
};
LiveReading reading(const MappingChannel& channel, const TrackingSnapshot& snapshot);

// "0.25 → 0.50".
std::string meterText(const LiveReading& reading);

}  // namespace kanvel::ExpressionChannelEdits
