#include "editors/emotion/EmotionCalibrationWizard.h"

#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "pipeline/emotions/EmotionPatternEval.h"
#include "settings/L10n.h"
#include "settings/RawEnum.h"

#include <algorithm>

namespace kanvel {

namespace {

constexpr double kWeakestUsableStrength = 0.05;
constexpr double kThresholdShare = 0.85;
constexpr double kTickTolerance = 1e-6;

std::vector<EmotionTriggerShape> allShapes() {
  std::vector<EmotionTriggerShape> shapes;
  for (const auto& entry : RawEnumTable<EmotionTriggerShape>::cases) shapes.push_back(entry.value);
  return shapes;
}

double averageOf(const std::map<EmotionTriggerShape, double>& averages, EmotionTriggerShape shape) {
  const auto found = averages.find(shape);
  return found != averages.end() ? found->second : 0.0;
}

}  // namespace

std::vector<EmotionTriggerRegion> allEmotionTriggerRegions() {
  std::vector<EmotionTriggerRegion> regions;
  for (const auto& entry : RawEnumTable<EmotionTriggerRegion>::cases) regions.push_back(entry.value);
  return regions;
}

std::vector<EmotionTriggerShape> shapesOf(EmotionTriggerRegion wanted) {
  std::vector<EmotionTriggerShape> shapes;
  for (auto shape : allShapes()) {
    if (region(shape) == wanted) shapes.push_back(shape);
  }
  return shapes;
}

EmotionRule EmotionCalibrationResult::appliedTo(EmotionRule rule) const {
  rule.terms.clear();
  for (auto shape : shapes) rule.terms.push_back({EmotionPatternDefaults::makeUUIDText(), shape});
  rule.activateThreshold = activateThreshold;
  return rule;
}

void EmotionCalibrationWizard::beginHold(double now) {
  shapeSums_.clear();
  for (auto shape : allShapes()) shapeSums_[shape] = 0;
  sampleCount_ = 0;
  holdElapsed_ = 0;
  holdStartedAt_ = now;
  phase_ = Phase::holding;
}

void EmotionCalibrationWizard::sampleFrame(double now, const TrackingSnapshot& snapshot) {
  if (phase_ != Phase::holding || !holdStartedAt_) return;
  ++sampleCount_;
  for (auto shape : allShapes()) shapeSums_[shape] += EmotionPatternEval::termScore({{}, shape}, snapshot);
  holdElapsed_ = std::min(now - *holdStartedAt_, kHoldSeconds);
  // Tick instants far from the epoch carry rounding; the tick meant to end the hold ends it.
  if (holdElapsed_ >= kHoldSeconds - kTickTolerance) {
    holdElapsed_ = kHoldSeconds;
    finishHold();
  }
}

double EmotionCalibrationWizard::regionStrength(EmotionTriggerRegion region) const {
  double strongest = 0;
  bool any = false;
  for (auto shape : shapesOf(region)) {
    const auto found = shapeAverages_.find(shape);
    if (found == shapeAverages_.end()) continue;
    strongest = any ? std::max(strongest, found->second) : found->second;
    any = true;
  }
  return strongest;
}

void EmotionCalibrationWizard::finishHold() {
  const double divisor = sampleCount_ < 2 ? 1.0 : static_cast<double>(sampleCount_);
  shapeAverages_.clear();
  for (const auto& [shape, sum] : shapeSums_) shapeAverages_[shape] = sum / divisor;

  std::set<EmotionTriggerRegion> proposed;
  for (auto candidate : allEmotionTriggerRegions()) {
    if (regionStrength(candidate) >= kSuggestThreshold) proposed.insert(candidate);
  }
  if (proposed.empty()) {
    // Nothing moved enough: the strongest region alone, the earlier one on a tie.
    EmotionTriggerRegion best = EmotionTriggerRegion::brow;
    for (auto candidate : allEmotionTriggerRegions()) {
      if (regionStrength(candidate) > regionStrength(best)) best = candidate;
    }
    proposed.insert(best);
  }
  selectedRegions_ = proposed;

  double weakest = regionStrength(*proposed.begin());
  for (auto chosen : proposed) weakest = std::min(weakest, regionStrength(chosen));
  if (weakest > kWeakestUsableStrength) {
    suggestedActivateThreshold_ = std::clamp(std::clamp(weakest * kThresholdShare, 0.1, 0.85), 0.05, 0.95);
  }
  phase_ = Phase::pickRegions;
}

void EmotionCalibrationWizard::setRegionSelected(EmotionTriggerRegion region, bool selected) {
  if (selected) selectedRegions_.insert(region);
  else selectedRegions_.erase(region);
}

EmotionCalibrationResult EmotionCalibrationWizard::result() const {
  EmotionCalibrationResult result;
  result.activateThreshold = suggestedActivateThreshold_;
  for (auto chosen : allEmotionTriggerRegions()) {
    if (!selectedRegions_.count(chosen)) continue;
    const auto shapes = shapesOf(chosen);
    EmotionTriggerShape strongest = shapes.front();
    for (auto shape : shapes) {
      if (averageOf(shapeAverages_, shape) > averageOf(shapeAverages_, strongest)) strongest = shape;
    }
    result.shapes.push_back(strongest);
  }
  return result;
}

double EmotionCalibrationWizard::progress() const { return std::min(holdElapsed_ / kHoldSeconds, 1.0); }

std::string EmotionCalibrationWizard::secondsLeftText() const {
  return L10n::format("%.1f", {std::max(kHoldSeconds - holdElapsed_, 0.0)});
}

}  // namespace kanvel
