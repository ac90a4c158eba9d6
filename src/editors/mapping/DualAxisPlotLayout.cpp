#include "editors/mapping/DualAxisPlotLayout.h"

#include <algorithm>

namespace kanvel {
namespace {

constexpr double kInX = 70;
constexpr double kFieldWidth = 52;
constexpr double kOutMargin = 18;
constexpr double kPlotInset = 22;
constexpr float kMinimumSpan = 0.0001f;

}  // namespace

DualAxisPlotLayout DualAxisPlotLayout::forSize(double width, double height) {
  DualAxisPlotLayout layout;
  layout.width = width;
  layout.height = height;
  layout.inX = kInX;
  layout.outX = width - kFieldWidth - kOutMargin;
  layout.midX = (layout.inX + layout.outX) / 2;
  layout.plotTop = kPlotInset;
  layout.plotBottom = height - kPlotInset;
  layout.plotH = std::max(layout.plotBottom - kPlotInset, 1.0);
  layout.fieldWidth = kFieldWidth;
  return layout;
}

double DualAxisPlotLayout::valueY(float value, float lo, float hi) const {
  float span = hi - lo;
  if (span <= kMinimumSpan) span = kMinimumSpan;
  const float f = (value - lo) / span;
  const float t = f >= 0 ? 1 - std::min(f, 1.0f) : 1.0f;
  return plotTop + plotH * static_cast<double>(t);
}

}  // namespace kanvel
