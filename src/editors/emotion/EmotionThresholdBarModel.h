#pragma once

#include "pipeline/emotions/EmotionPatternProfile.h"

#include <optional>
#include <string>

namespace kanvel {

// What one rule's live values put on the threshold bar.
struct EmotionThresholdBarInputs {
  double similarity = 0;  // 0..1
  double threshold = 0;   // 0.05..0.95
  bool isWinning = false;

  bool operator==(const EmotionThresholdBarInputs&) const = default;

  static EmotionThresholdBarInputs from(const EmotionRuleLiveState& state, double activateThreshold);
};

// The threshold bar's geometry and its presentation state (the value being dragged), without a
// widget: the widget feeds it pointer positions and draws what it answers. A drag can only set
// 0.1..0.9, the engine's editing range, while the bar shows stored values from 0.05 to 0.95.
class EmotionThresholdBarModel {
 public:
  static constexpr double kTrackHeight = 4;
  static constexpr double kThumbSize = 18;
  static constexpr double kMinimumValue = 0.1;
  static constexpr double kMaximumValue = 0.9;
  static constexpr double kAccessibilityStep = 0.02;

  // The dragged value while a drag runs, else the stored threshold.
  double shownThreshold(double threshold) const { return draft_.value_or(threshold); }
  bool isDragging() const { return isDragging_; }
  const std::optional<double>& draft() const { return draft_; }

  // Geometry over a track area `width` wide.
  static double valueAt(double x, double width);
  static double thumbCenterX(double shown, double width);
  static double fillWidth(double similarity, double width);

  // Each change of a drag, the first one at the press: answers the value to report.
  double dragChanged(double x, double width);
  // The release: answers the value to commit and returns to resting.
  double dragEnded(double x, double width);
  // An accessibility increment (+1) or decrement (-1) from the shown value: the value to commit.
  // The drag state is not touched.
  double accessibilityStep(double threshold, int direction) const;
  // A stored threshold changed from elsewhere: shown at once unless a drag holds its own value.
  void thresholdChanged();

  // "Similarity 42%, 35%" for assistive technologies.
  static std::string accessibilityValue(double similarity, double shown);
  // "35%" beside the track.
  static std::string percentText(double shown);

 private:
  std::optional<double> draft_;
  bool isDragging_ = false;
};

}  // namespace kanvel
