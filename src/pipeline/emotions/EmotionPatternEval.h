#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/emotions/EmotionPatternProfile.h"
#include "tracking/records/TrackingSnapshot.h"

// How strongly a frame shows a blendshape channel or a trigger term, 0..1. Shared by the engine,
// the editor's meters and calibration.
namespace kanvel::EmotionPatternEval {

// The first blendshape whose ARKit-style name equals `name` exactly; values beyond 1.5 in magnitude
// are percentages. Clamped to 0..1; a missing channel (or a NaN value) scores 0.
double channelValue(std::string_view name, const TrackingSnapshot& snapshot);

// browUp: the larger of browInnerUp and the mean of the two outer brows; every other shape: the
// mean of its channels.
double termScore(const EmotionTerm& term, const TrackingSnapshot& snapshot);

// A frame's blendshapes with their names normalised once, so that a tick scoring many terms does
// not normalise every name again for every channel. Scores exactly as the functions above.
class NormalizedBlendshapes {
 public:
  explicit NormalizedBlendshapes(const TrackingSnapshot& snapshot);

  double channelValue(std::string_view name) const;
  double termScore(const EmotionTerm& term) const;

 private:
  std::vector<std::pair<std::string, float>> values_;
};

}  // namespace kanvel::EmotionPatternEval
