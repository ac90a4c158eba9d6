#pragma once

#include "editors/mapping/DualAxisLiveNeedles.h"
#include "editors/mapping/DualAxisMappingGraph.h"

#include <gtkmm/overlay.h>

namespace kanvel {

// The graph with its live needles laid over it in one frame, so both lay out from the same size.
class MappingLiveGraph : public Gtk::Overlay {
 public:
  explicit MappingLiveGraph(DualAxisMappingGraph::Commit onCommit);

  void set(const MappingChannel& channel, const DualAxisRanges& axes);
  void showLive(float rawInput, float mappedOutput);

  DualAxisMappingGraph& graph() { return graph_; }

 private:
  DualAxisMappingGraph graph_;
  DualAxisLiveNeedles needles_;
  DualAxisRanges axes_;
};

}  // namespace kanvel
