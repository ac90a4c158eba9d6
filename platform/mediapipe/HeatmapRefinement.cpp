#include "platform/mediapipe/HeatmapRefinement.h"

#include <algorithm>
#include <cstddef>

#include "platform/ssd/DetectionDecoding.h"

namespace kanvel::mediapipe {

void refineWithHeatmap(std::span<Point2> points, std::span<const float> heatmap, const HeatmapLayout& layout) {
  const int side = layout.side;
  const auto needed = static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * static_cast<std::size_t>(layout.channels);
  if (heatmap.size() < needed) return;
  const int offset = (layout.kernel - 1) / 2;
  const int count = std::min(static_cast<int>(points.size()), layout.channels);
  for (int k = 0; k < count; ++k) {
    Point2& p = points[static_cast<std::size_t>(k)];
    // Only a point within a map's width of it can fall into a cell (and only such a point, not one
    // a broken graph put at infinity or nowhere, converts to a cell number at all).
    if (!(p.x > -1 && p.x < 1 && p.y > -1 && p.y < 1)) continue;
    // Truncated towards zero, as the cell of a point just left of the map still counts as column 0.
    const int column = static_cast<int>(p.x * static_cast<float>(side));
    const int row = static_cast<int>(p.y * static_cast<float>(side));
    if (column < 0 || column >= side || row < 0 || row >= side) continue;
    float sum = 0, weightedColumn = 0, weightedRow = 0, best = 0;
    for (int r = std::max(0, row - offset); r <= std::min(side - 1, row + offset); ++r) {
      for (int c = std::max(0, column - offset); c <= std::min(side - 1, column + offset); ++c) {
        const std::size_t at = (static_cast<std::size_t>(r) * static_cast<std::size_t>(side) + static_cast<std::size_t>(c)) *
                                   static_cast<std::size_t>(layout.channels) + static_cast<std::size_t>(k);
        const float confidence = ssd::sigmoid(heatmap[at]);
        sum += confidence;
        weightedColumn += static_cast<float>(c) * confidence;
        weightedRow += static_cast<float>(r) * confidence;
        best = std::max(best, confidence);
      }
    }
    if (best >= layout.minConfidence && sum > 0) {
      p.x = weightedColumn / static_cast<float>(side) / sum;
      p.y = weightedRow / static_cast<float>(side) / sum;
    }
  }
}

}  // namespace kanvel::mediapipe
