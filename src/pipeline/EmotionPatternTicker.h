#pragma once

#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

// The emotion-rule engine as the pipeline hooks drive it: one advance per processed frame.
class EmotionPatternTicker {
 public:
  virtual ~EmotionPatternTicker() = default;
  virtual void tick(const TrackingSnapshot& snapshot) = 0;
};

}  // namespace kanvel
