#pragma once

#include "editors/mapping/DualAxisPlotLayout.h"
#include "pipeline/MappingChannel.h"
#include "tracking/records/PlaneGeometry.h"

#include <optional>

namespace kanvel {

// The value ranges of the graph's two axes, bottom to top, as the calling editor chose them.
struct DualAxisRanges {
  float inMin = 0;
  float inMax = 1;
  float outMin = 0;
  float outMax = 1;

  bool operator==(const DualAxisRanges&) const = default;
};

// Where everything of one channel's graph goes: the four range fields and two axis labels (by their
// centres), the two mapping lines with their ticks, and the clamp bands. Pure, so the drawing and the
// field placement cannot disagree.
struct DualAxisGraphGeometry {
  Point2d inMaxField;
  Point2d inMinField;
  Point2d outMaxField;
  Point2d outMinField;
  std::optional<Point2d> outMaxLabel;  // hidden when an output field sits at that end
  std::optional<Point2d> outMinLabel;
  // From the input clamp ends to the output map ends; they cross when the channel is inverted.
  Point2d upperLineStart, upperLineEnd;
  Point2d lowerLineStart, lowerLineEnd;
  std::optional<Rect2d> inClampBand;
  std::optional<Rect2d> outClampBand;

  bool operator==(const DualAxisGraphGeometry&) const = default;

  static DualAxisGraphGeometry compute(const DualAxisPlotLayout& layout, const MappingChannel& channel,
                                       const DualAxisRanges& axes);
};

// The two live dots and the centres of their value labels.
struct DualAxisNeedleGeometry {
  Point2d inDot;
  Point2d outDot;
  Point2d inLabel;
  Point2d outLabel;

  bool operator==(const DualAxisNeedleGeometry&) const = default;

  static DualAxisNeedleGeometry compute(const DualAxisPlotLayout& layout, float rawInput, float mappedOutput,
                                        const DualAxisRanges& axes);
};

}  // namespace kanvel
