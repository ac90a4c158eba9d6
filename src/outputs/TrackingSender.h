#pragma once

#include "pipeline/SnapshotSender.h"

namespace kanvel {

// What the tracking pipeline's output forwarder needs of a tracking output: it hands every
// interpolated frame to `send`, which does nothing while the output is not sending.
// Main thread only.
class TrackingSender : public SnapshotSender {
 public:
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isSending() const = 0;
};

}  // namespace kanvel
