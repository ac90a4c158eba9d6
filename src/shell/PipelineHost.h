#pragma once

#include "pipeline/TrackingOutputForwarder.h"
#include "pipeline/TrackingPipelineHooks.h"

#include <memory>
#include <sigc++/connection.h>

namespace kanvel {

class SnapshotSender;

// What a main window's content places behind itself to keep tracking running while it is shown:
// the pipeline hooks, mounted for the host's lifetime, and the output forwarder, rebuilt whenever
// the use mode changes whether tracking goes to other applications.
class PipelineHost {
 public:
  PipelineHost(TrackingPipelineHooks::Shared shared, SnapshotSender& ifacial, SnapshotSender& vmc);
  ~PipelineHost();
  PipelineHost(const PipelineHost&) = delete;
  PipelineHost& operator=(const PipelineHost&) = delete;

  const TrackingOutputForwarder& forwarder() const { return *forwarder_; }

 private:
  void buildForwarder();

  TrackingPipelineHooks::Shared shared_;
  SnapshotSender& ifacial_;
  SnapshotSender& vmc_;
  TrackingPipelineHooks hooks_;
  std::unique_ptr<TrackingOutputForwarder> forwarder_;
  sigc::connection useModeConnection_;
};

}  // namespace kanvel
