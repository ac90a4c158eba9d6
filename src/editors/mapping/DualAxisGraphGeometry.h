#pragma once

#include "editors/mapping/DualAxisPlotLayout.h"
#include "pipeline/MappingChannel.h"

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

struct DualAxisPoint {
  double x = 0;
  double y = 0;
  bool operator==(const DualAxisPoint&) const = default;
};

struct DualAxisBand {
  double x = 0;
  double y = 0;
  double width = 6;
  double height = 2;
  bool operator==(const DualAxisBand&) const = default;
};

// Where everything of one channel's graph goes: the four range fields and two axis labels (by their
// centres), the two mapping lines with their ticks, and the clamp bands. Pure, so the drawing and the
// field placement cannot disagree.
struct DualAxisGraphGeometry {
  DualAxisPoint inMaxField;
  DualAxisPoint inMinField;
  DualAxisPoint outMaxField;
  DualAxisPoint outMinField;
  std::optional<DualAxisPoint> outMaxLabel;  // hidden when an output field sits at that end
  std::optional<DualAxisPoint> outMinLabel;
  // From the input clamp ends to the output map ends; they cross when the channel is inverted.
  DualAxisPoint upperLineStart, upperLineEnd;
  DualAxisPoint lowerLineStart, lowerLineEnd;
  std::optional<DualAxisBand> inClampBand;
  std::optional<DualAxisBand> outClampBand;

  bool operator==(const DualAxisGraphGeometry&) const = default;

  static DualAxisGraphGeometry compute(const DualAxisPlotLayout& layout, const MappingChannel& channel,
                                       const DualAxisRanges& axes);
};

// The two live dots and the centres of their value labels.
struct DualAxisNeedleGeometry {
  DualAxisPoint inDot;
  DualAxisPoint outDot;
  DualAxisPoint inLabel;
  DualAxisPoint outLabel;

  bool operator==(const DualAxisNeedleGeometry&) const = default;

  static DualAxisNeedleGeometry compute(const DualAxisPlotLayout& layout, float rawInput, float mappedOutput,
                                        const DualAxisRanges& axes);
};

}  // namespace kanvel
