#pragma once

#include <span>

#include "platform/mediapipe/Geometry.h"

// The pose landmark model also gives a coarse heatmap per landmark. Where the heatmap is confident
// near a landmark, the landmark moves to the heatmap's weighted centre there: it is steadier than
// the regressed point.
namespace kanvel::mediapipe {

struct HeatmapLayout {
  int side = 64;       // rows and columns
  int channels = 39;   // one per landmark, innermost (rows × columns × channels)
  int kernel = 7;      // the window around the landmark's cell
  float minConfidence = 0.5f;
  bool operator==(const HeatmapLayout&) const = default;
};

// `points` normalised to the crop, refined in place; `heatmap` holds logits.
void refineWithHeatmap(std::span<Point2> points, std::span<const float> heatmap, const HeatmapLayout& layout);

}  // namespace kanvel::mediapipe
