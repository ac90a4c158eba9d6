#pragma once

#include "pipeline/emotions/EmotionPatternProfile.h"
#include "pipeline/emotions/EmotionTriggerShape.h"
#include "tracking/records/TrackingSnapshot.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kanvel {

// What a calibration decided: one shape per chosen region, in region order, and the threshold.
// It is applied to the rule as it stands when the user applies it, so edits made elsewhere while
// the wizard was open (a rename, binary mode, durations) survive.
struct EmotionCalibrationResult {
  std::vector<EmotionTriggerShape> shapes;
  double activateThreshold = 0.35;

  bool operator==(const EmotionCalibrationResult&) const = default;

  // `rule` with its terms replaced by fresh ones of `shapes` and its threshold set; every other
  // field kept.
  EmotionRule appliedTo(EmotionRule rule) const;
};

// The calibration wizard's steps without a widget: the user holds the expression for one second
// while the shared timeline samples every shape's score; the averages propose the regions that
// moved and a threshold of 85 % of the weakest of them.
class EmotionCalibrationWizard {
 public:
  enum class Phase { intro, holding, pickRegions };

  static constexpr double kHoldSeconds = 1.0;
  static constexpr double kSuggestThreshold = 0.18;
  static constexpr double kInitialThreshold = 0.35;

  Phase phase() const { return phase_; }
  double holdElapsed() const { return holdElapsed_; }
  int sampleCount() const { return sampleCount_; }
  const std::map<EmotionTriggerShape, double>& shapeAverages() const { return shapeAverages_; }
  const std::set<EmotionTriggerRegion>& selectedRegions() const { return selectedRegions_; }
  double suggestedActivateThreshold() const { return suggestedActivateThreshold_; }

  // `now` in seconds since the epoch, as the timeline names its ticks.
  void beginHold(double now);
  // One tick of the sampler with a copy of the latest snapshot; ends the hold once it has lasted.
  void sampleFrame(double now, const TrackingSnapshot& snapshot);
  // The largest average among the region's shapes; 0 when none was sampled.
  double regionStrength(EmotionTriggerRegion region) const;
  void setRegionSelected(EmotionTriggerRegion region, bool selected);
  bool canApply() const { return !selectedRegions_.empty(); }
  EmotionCalibrationResult result() const;

  // The ring's share, 0..1, and the seconds left as "0.4".
  double progress() const;
  std::string secondsLeftText() const;

 private:
  void finishHold();

  Phase phase_ = Phase::intro;
  double holdElapsed_ = 0;
  std::map<EmotionTriggerShape, double> shapeSums_;
  int sampleCount_ = 0;
  std::map<EmotionTriggerShape, double> shapeAverages_;
  std::set<EmotionTriggerRegion> selectedRegions_;
  double suggestedActivateThreshold_ = kInitialThreshold;
  std::optional<double> holdStartedAt_;
};

// The regions in the order every list shows them, and each region's shapes in declaration order.
std::vector<EmotionTriggerRegion> allEmotionTriggerRegions();
std::vector<EmotionTriggerShape> shapesOf(EmotionTriggerRegion region);

}  // namespace kanvel
