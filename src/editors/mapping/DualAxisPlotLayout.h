#pragma once

namespace kanvel {

// The geometry both layers of the dual-axis graph share, from the size its container gives it:
// the input axis at the left, the output axis at the right, a plot band 22 points in from top and
// bottom. Points, origin top left.
struct DualAxisPlotLayout {
  double width = 0;
  double height = 0;
  double inX = 70;
  double outX = 0;
  double midX = 0;
  double plotTop = 22;
  double plotBottom = 0;
  double plotH = 1;
  double fieldWidth = 52;

  bool operator==(const DualAxisPlotLayout&) const = default;

  static DualAxisPlotLayout forSize(double width, double height);

  // The height of `value` on an axis running from `lo` at the bottom to `hi` at the top. Spans of
  // at most 1e-4 count as 1e-4; a value below the axis (or NaN) sits at the bottom, one above it at
  // the top. The ratio is taken in single precision, as the values are.
  double valueY(float value, float lo, float hi) const;
};

}  // namespace kanvel
