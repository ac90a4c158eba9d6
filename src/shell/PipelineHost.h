#pragma once

#include "pipeline/TrackingOutputForwarder.h"
#include "pipeline/TrackingPipelineHooks.h"

#include <memory>

namespace kanvel {

class SnapshotSender;

// What a main window's content places behind itself to keep tracking running while it is shown:
// the pipeline hooks, mounted for the host's lifetime, and the output forwarder.
class PipelineHost {
 public:
  PipelineHost(TrackingPipelineHooks::Shared shared, SnapshotSender& ifacial, SnapshotSender& vmc);
  ~PipelineHost();
  PipelineHost(const PipelineHost&) = delete;
  PipelineHost& operator=(const PipelineHost&) = delete;

  const TrackingOutputForwarder& forwarder() const { return *forwarder_; }

 private:
  TrackingPipelineHooks hooks_;
  std::unique_ptr<TrackingOutputForwarder> forwarder_;
};

}  // namespace kanvel
