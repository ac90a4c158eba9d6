#include "pipeline/TrackingOutputForwarder.h"

#include "pipeline/SnapshotSender.h"
#include "pipeline/TrackingSnapshotInterpolator.h"

namespace kanvel {

TrackingOutputForwarder::TrackingOutputForwarder(OutputRouting routing, TrackingSnapshotInterpolator& motion60,
                                                 std::vector<RoutedSender> senders)
    : routing_(routing), senders_(std::move(senders)) {
  // The interpolator announces only outputs that differ from the previous one, so a settled output
  // sends nothing.
  connection_ = motion60.signalOutputChanged.connect([this](const TrackingSnapshot& output) { forward(output); });
}

TrackingOutputForwarder::~TrackingOutputForwarder() { connection_.disconnect(); }

void TrackingOutputForwarder::forward(const TrackingSnapshot& output) {
  if (!routing_.forwarderSends) return;
  for (RoutedSender& routed : senders_) {
    if (routed.kind == routing_.sender) routed.sender.send(output);
  }
}

}  // namespace kanvel
