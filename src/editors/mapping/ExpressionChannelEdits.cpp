#include "editors/mapping/ExpressionChannelEdits.h"

#include "editors/mapping/MappingAxisRanges.h"
#include "editors/mapping/SignedFloatText.h"
#include "pipeline/ExpressionRemapper.h"

namespace kanvel::ExpressionChannelEdits {

MappingChannel rangeEnd(const MappingChannel& channel, MappingRangeField field, float value) {
  return withRangeEnd(channel, field, value);
}

MappingChannel reset(const MappingChannel& channel) {
  MappingChannel c = channel;
  const auto [lo, hi] = MappingAxisRanges::expressionDefaultRange(c.id);
  c.inClampMin = c.outClampMin = c.outMapMin = lo;
  c.inClampMax = c.outClampMax = c.outMapMax = hi;
  c.outMapEnabled = true;
  return c;
}

MappingChannel pasted(const MappingChannel& channel, const vts::MappingRangeClipboard& record) {
  return record.pastedOnto(channel);
}

LiveReading reading(const MappingChannel& channel, const TrackingSnapshot& snapshot) {
  const float raw = ExpressionRemapper::rawValue(channel.id, snapshot);
  return {raw, channel.enabled ? channel.evaluate(raw) : raw};
}

std::string meterText(const LiveReading& r) {
  return SignedFloatText::formatFixed2(r.raw) + " \u2192 " + SignedFloatText::formatFixed2(r.mapped);
}

}  // namespace kanvel::ExpressionChannelEdits
