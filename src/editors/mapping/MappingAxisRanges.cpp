/*
 * Works out how much of the number line each graph axis covers, from a channel's range ends and
 * its defaults. Input axes go through padded(), which adds a margin, while output axes keep their
 * exact ends unless those have collapsed. Both kinds take the smaller end first, so a range
 * entered backwards still gives an ascending axis.
 */
#include "editors/mapping/MappingAxisRanges.h"

#include "outputs/vts/VTSRecommendedMappingBuilder.h"

#include <algorithm>
#include <cmath>

namespace kanvel::MappingAxisRanges {
namespace {

constexpr float kAngleBound = 1.5707963f;
constexpr float kDegenerateSpan = 0.0001f;

// The smallest and largest of the values, padded by 8 % of the span and at least 0.05.
Range padded(std::initializer_list<float> values) {
  const float lo = std::min(values);
  const float hi = std::max(values);
  // A range of 0..1 gets 0.08 on each side, giving -0.08..1.08. Below a span of 0.625 the 0.05
  // floor takes over, so equal values still give an axis with some length.
  const float pad = std::max((hi - lo) * 0.08f, 0.05f);
  return {lo - pad, hi + pad};
}

// An output range that has collapsed to a point gets half a unit on either side.
Range opened(float lo, float hi) {
  // For example 1..1 becomes 0.5..1.5, so the axis does not end up with no length.
  if (std::fabs(hi - lo) < kDegenerateSpan) return {lo - 0.5f, hi + 0.5f};
  return {lo, hi};
}

const vts::VTSLive2DParameter* boundParameter(const MappingChannel& c, const std::vector<vts::VTSLive2DParameter>& parameters) {
  if (!c.live2DParamID) return nullptr;
  auto found = std::find_if(parameters.begin(), parameters.end(),
                            [&](const vts::VTSLive2DParameter& p) { return p.name == *c.live2DParamID; });
  // The pointer leads into the caller's vector and holds only while that vector is unchanged. The
  // first parameter of that name wins.
  return found == parameters.end() ? nullptr : &*found;
}

}  // namespace

Range expressionDefaultRange(const std::string& id) {
  if (id == "angleYaw" || id == "anglePitch" || id == "angleRoll") return {-kAngleBound, kAngleBound};
  return {0, 1};
}

DualAxisRanges expressionAxes(const MappingChannel& c) {
  const auto [dMin, dMax] = expressionDefaultRange(c.id);
  const auto [inMin, inMax] = padded({dMin, dMax, c.inClampMin, c.inClampMax});
  // An inverted map from 1 down to 0 gives the axis 0..1; the direction stays in the channel.
  const auto [outMin, outMax] = opened(std::min(c.outMapMin, c.outMapMax), std::max(c.outMapMin, c.outMapMax));
  return {inMin, inMax, outMin, outMax};
}

Range vtsInAxis(const MappingChannel& c, float defaultMin, float defaultMax) {
  return padded({c.inClampMin, c.inClampMax, defaultMin, defaultMax});
}

Range vtsOutAxis(const MappingChannel& c, const std::vector<vts::VTSLive2DParameter>& parameters) {
  float lo = std::min(c.outMapMin, c.outMapMax);
  float hi = std::max(c.outMapMin, c.outMapMax);
  if (const vts::VTSLive2DParameter* p = boundParameter(c, parameters)) {
    // Both parameter ends enter both comparisons, so their order does not matter. A map of 0..1
    // bound to a parameter of -30..30 gives -30..30.
    lo = std::min({lo, p->min, p->max});
    hi = std::max({hi, p->min, p->max});
  }
  // Tested after the widening, so a collapsed map keeps the parameter's range if that has a span.
  // Here lo is never above hi, so no absolute value is needed.
  if (hi - lo < kDegenerateSpan) return {lo - 0.5f, hi + 0.5f};
  return {lo, hi};
}

DualAxisRanges vtsAxes(const MappingChannel& c, const std::vector<vts::VTSLive2DParameter>& parameters) {
  const auto range = vts::VTSRecommendedMappingBuilder::defaultInRange(c.id);
  const auto [inMin, inMax] = vtsInAxis(c, range.min, range.max);
  const auto [outMin, outMax] = vtsOutAxis(c, parameters);
  return {inMin, inMax, outMin, outMax};
}

}  // namespace kanvel::MappingAxisRanges
