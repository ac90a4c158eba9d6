#pragma once

#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

// The VTube Studio client as the pipeline hooks feed it: one call per processed frame in Face Link
// with the VTube Studio protocol. It reports nothing and ignores frames while not authenticated.
class VTubeStudioTrackingSink {
 public:
  virtual ~VTubeStudioTrackingSink() = default;
  virtual void sendTracking(const TrackingSnapshot& snapshot, bool includeARKitCustom) = 0;
};

}  // namespace kanvel
