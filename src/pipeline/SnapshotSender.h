#pragma once

#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

// A sender of interpolated snapshots to another application (iFacialMocap, VMC). Each sender
// ignores the call unless it has been started and is not busy with a previous packet, so the
// forwarder calls it without asking.
class SnapshotSender {
 public:
  virtual ~SnapshotSender() = default;
  virtual void send(const TrackingSnapshot& snapshot) = 0;
};

}  // namespace kanvel
