#pragma once

#include "settings/OutputRouting.h"
#include "tracking/records/TrackingSnapshot.h"

#include <sigc++/connection.h>
#include <vector>

namespace kanvel {

class SnapshotSender;
class TrackingSnapshotInterpolator;

// Hands every changed 60 Hz interpolator output to the sender its routing names, when the routing
// has the forwarder send at all (VTube Studio is fed per camera frame by the pipeline hooks, and the
// avatar stage sends no tracking to other applications). The routing is fixed when it is built; its
// host builds a new one when the stored routing changes. Main thread only: each send happens inside
// the interpolator's tick.
class TrackingOutputForwarder {
 public:
  struct RoutedSender {
    TrackingSenderKind kind;
    SnapshotSender& sender;
  };

  TrackingOutputForwarder(OutputRouting routing, TrackingSnapshotInterpolator& motion60,
                          std::vector<RoutedSender> senders);
  ~TrackingOutputForwarder();
  TrackingOutputForwarder(const TrackingOutputForwarder&) = delete;
  TrackingOutputForwarder& operator=(const TrackingOutputForwarder&) = delete;

  const OutputRouting& routing() const { return routing_; }

  // The reaction to one new output.
  void forward(const TrackingSnapshot& output);

 private:
  const OutputRouting routing_;
  std::vector<RoutedSender> senders_;
  sigc::connection connection_;
};

}  // namespace kanvel
