/*
 * Scores trigger terms against one tracking frame. The constructor normalises the blendshape names
 * up front, channelValue looks one up and brings its value into 0..1, and termScore combines those
 * values. The free functions build a temporary table for a single score, so code that scores
 * several terms of one frame does better to hold one NormalizedBlendshapes.
 */
#include "pipeline/emotions/EmotionPatternEval.h"

#include <algorithm>
#include <cmath>

#include "tracking/records/FaceKitBlendshapeUtil.h"

namespace kanvel::EmotionPatternEval {

NormalizedBlendshapes::NormalizedBlendshapes(const TrackingSnapshot& snapshot) {
  values_.reserve(snapshot.blendshapes.size());
  for (const auto& blendshape : snapshot.blendshapes) {
    values_.emplace_back(FaceKitBlendshapeUtil::normalizeFaceKitName(blendshape.name), blendshape.value);
  }
}

double NormalizedBlendshapes::channelValue(std::string_view name) const {
  const auto found =
      std::find_if(values_.begin(), values_.end(), [name](const auto& entry) { return entry.first == name; });
  if (found == values_.end()) return 0;
  float v = found->second;
  // A NaN would slip through every comparison below and could fire a rule on no evidence.
  if (std::isnan(v)) return 0;
  // 45 becomes 0.45, while 1.2 is taken as a fraction and clamped to 1; -30 becomes -0.3 and then
  // 0.
  if (std::fabs(v) > 1.5f) v /= 100.0f;
  return static_cast<double>(std::clamp(v, 0.0f, 1.0f));
}

double NormalizedBlendshapes::termScore(const EmotionTerm& term) const {
  const auto names = channels(term.shape);
  if (isAggregateMax(term.shape)) {
    const double inner = channelValue("browInnerUp");
    // With inner 0.3 and outers 0.8 and 0.4 the term scores max(0.3, 0.6) = 0.6.
    const double outer = (channelValue("browOuterUpLeft") + channelValue("browOuterUpRight")) * 0.5;
    return std::max(inner, outer);
  }
  double sum = 0;
  for (auto name : names) sum += channelValue(name);
  return names.empty() ? 0 : sum / static_cast<double>(names.size());
}

double channelValue(std::string_view name, const TrackingSnapshot& snapshot) {
  return NormalizedBlendshapes(snapshot).channelValue(name);
}

double termScore(const EmotionTerm& term, const TrackingSnapshot& snapshot) {
  return NormalizedBlendshapes(snapshot).termScore(term);
}

}  // namespace kanvel::EmotionPatternEval
