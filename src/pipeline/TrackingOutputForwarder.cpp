#include "pipeline/TrackingOutputForwarder.h"

#include "pipeline/SnapshotSender.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "settings/AppPreferences.h"

namespace kanvel {

TrackingOutputForwarder::TrackingOutputForwarder(const AppPreferences& preferences,
                                                 TrackingSnapshotInterpolator& motion60,
                                                 std::vector<RoutedSender> senders)
    : preferences_(preferences), senders_(std::move(senders)) {
  // The interpolator announces only outputs that differ from the previous one, so a settled output
  // sends nothing.
  connection_ = motion60.signalOutputChanged.connect([this](const TrackingSnapshot& output) { forward(output); });
}

TrackingOutputForwarder::~TrackingOutputForwarder() { connection_.disconnect(); }

void TrackingOutputForwarder::forward(const TrackingSnapshot& output) {
  const OutputRouting routing = preferences_.outputRouting();
  if (!routing.forwarderSends) return;
  for (RoutedSender& routed : senders_) {
    if (routed.kind == routing.sender) routed.sender.send(output);
  }
}

}  // namespace kanvel
