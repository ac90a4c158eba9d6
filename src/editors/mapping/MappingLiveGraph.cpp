/*
 * Stacks the live needles over the mapping graph and feeds both from the same axis ranges.
 */
#include "editors/mapping/MappingLiveGraph.h"

namespace kanvel {

MappingLiveGraph::MappingLiveGraph(DualAxisMappingGraph::Commit onCommit) : graph_(std::move(onCommit)) {
  set_child(graph_);
  add_overlay(needles_);
  set_size_request(-1, 210);
  set_hexpand(true);
}

void MappingLiveGraph::set(const MappingChannel& channel, const DualAxisRanges& axes) {
  // Kept for showLive, so set() has to come first. The needles move to the new axes at the next
  // showLive.
  axes_ = axes;
  graph_.set(channel, axes);
}

void MappingLiveGraph::showLive(float rawInput, float mappedOutput) { needles_.set(rawInput, mappedOutput, axes_); }

}  // namespace kanvel
