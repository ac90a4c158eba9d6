#include "editors/mapping/DualAxisGraphGeometry.h"

#include <algorithm>
#include <cmath>

namespace kanvel {
namespace {

constexpr double kLabelTolerance = 0.001;
constexpr double kBandMinimumHeight = 2;
constexpr double kLiveLabelOffset = 28;

bool apart(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)) > kLabelTolerance; }

Rect2d band(double axisX, double y1, double y2) {
  return {axisX - 3, std::min(y1, y2), 6, std::max(std::fabs(y1 - y2), kBandMinimumHeight)};
}

}  // namespace

DualAxisGraphGeometry DualAxisGraphGeometry::compute(const DualAxisPlotLayout& layout, const MappingChannel& c,
                                                     const DualAxisRanges& axes) {
  auto inY = [&](float v) { return layout.valueY(v, axes.inMin, axes.inMax); };
  auto outY = [&](float v) { return layout.valueY(v, axes.outMin, axes.outMax); };
  const double fieldOffset = layout.fieldWidth * 0.55 + 4;
  const double inFieldX = layout.inX - fieldOffset;
  const double outFieldX = layout.outX + fieldOffset;

  DualAxisGraphGeometry g;
  g.inMaxField = {inFieldX, inY(c.inClampMax)};
  g.inMinField = {inFieldX, inY(c.inClampMin)};
  g.outMaxField = {outFieldX, outY(c.outMapMax)};
  g.outMinField = {outFieldX, outY(c.outMapMin)};
  if (apart(c.outMapMin, axes.outMax) && apart(c.outMapMax, axes.outMax)) g.outMaxLabel = Point2d{outFieldX, 10};
  if (apart(c.outMapMax, axes.outMin) && apart(c.outMapMin, axes.outMin)) {
    g.outMinLabel = Point2d{outFieldX, layout.height - 10};
  }

  const double yInMax = inY(c.inClampMax);
  const double yInMin = inY(c.inClampMin);
  const double yOutA = outY(c.inverted ? c.outMapMin : c.outMapMax);
  const double yOutB = outY(c.inverted ? c.outMapMax : c.outMapMin);
  g.upperLineStart = {layout.inX, yInMax};
  g.upperLineEnd = {layout.outX, yOutA};
  g.lowerLineStart = {layout.inX, yInMin};
  g.lowerLineEnd = {layout.outX, yOutB};
  if (c.inClampEnabled) g.inClampBand = band(layout.inX, yInMin, yInMax);
  if (c.outClampEnabled) g.outClampBand = band(layout.outX, outY(c.outClampMin), outY(c.outClampMax));
  return g;
}

DualAxisNeedleGeometry DualAxisNeedleGeometry::compute(const DualAxisPlotLayout& layout, float rawInput,
                                                       float mappedOutput, const DualAxisRanges& axes) {
  const double yIn = layout.valueY(rawInput, axes.inMin, axes.inMax);
  const double yOut = layout.valueY(mappedOutput, axes.outMin, axes.outMax);
  return {{layout.inX, yIn}, {layout.outX, yOut}, {layout.midX - kLiveLabelOffset, yIn}, {layout.midX + kLiveLabelOffset, yOut}};
}

}  // namespace kanvel
