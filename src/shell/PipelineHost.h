#pragma once

#include "pipeline/TrackingOutputForwarder.h"
#include "pipeline/TrackingPipelineHooks.h"
#include "settings/ScopedConnection.h"

#include <memory>
#include <vector>

namespace kanvel {

class SnapshotSender;

// What a main window's content places behind itself to keep tracking running while it is shown:
// the pipeline hooks, mounted for the host's lifetime, and the output forwarder, rebuilt whenever
// the use mode or the protocol changes the stored routing.
class PipelineHost {
 public:
  PipelineHost(TrackingPipelineHooks::Shared shared, SnapshotSender& ifacial, SnapshotSender& vmc);
  ~PipelineHost();
  PipelineHost(const PipelineHost&) = delete;
  PipelineHost& operator=(const PipelineHost&) = delete;

  const TrackingOutputForwarder& forwarder() const { return *forwarder_; }

 private:
  void buildForwarder();
  void routingMayHaveChanged();

  TrackingPipelineHooks::Shared shared_;
  std::vector<TrackingOutputForwarder::RoutedSender> senders_;
  TrackingPipelineHooks hooks_;
  std::unique_ptr<TrackingOutputForwarder> forwarder_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
