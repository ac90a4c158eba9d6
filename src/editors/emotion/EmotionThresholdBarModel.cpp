#include "editors/emotion/EmotionThresholdBarModel.h"

#include "editors/emotion/EmotionLiveReadout.h"
#include "settings/L10n.h"

#include <algorithm>
#include <cmath>

namespace kanvel {

namespace {

double clampedToEditingRange(double value) {
  return std::clamp(value, EmotionThresholdBarModel::kMinimumValue, EmotionThresholdBarModel::kMaximumValue);
}

double limited(double value, double low, double high) {
  if (std::isnan(value)) return low;
  return std::clamp(value, low, high);
}

struct TrackSpan {
  double half;
  double usable;
};

// A track narrower than the thumb still maps the whole range onto one point of travel.
TrackSpan spanOf(double width) {
  const double w = std::max(width, 1.0);
  return {EmotionThresholdBarModel::kThumbSize * 0.5, std::max(w - EmotionThresholdBarModel::kThumbSize, 1.0)};
}

}  // namespace

EmotionThresholdBarInputs EmotionThresholdBarInputs::from(const EmotionRuleLiveState& state, double activateThreshold) {
  return {limited(state.raw, 0, 1), limited(activateThreshold, 0.05, 0.95), EmotionLiveReadout::isWinning(state.weight)};
}

double EmotionThresholdBarModel::valueAt(double x, double width) {
  const TrackSpan span = spanOf(width);
  return clampedToEditingRange((x - span.half) / span.usable);
}

double EmotionThresholdBarModel::thumbCenterX(double shown, double width) {
  const TrackSpan span = spanOf(width);
  return span.half + span.usable * shown;
}

double EmotionThresholdBarModel::fillWidth(double similarity, double width) {
  return std::max(std::max(width, 1.0) * limited(similarity, 0, 1), kTrackHeight);
}

double EmotionThresholdBarModel::dragChanged(double x, double width) {
  const double value = valueAt(x, width);
  isDragging_ = true;
  draft_ = value;
  return value;
}

double EmotionThresholdBarModel::dragEnded(double x, double width) {
  const double value = valueAt(x, width);
  draft_.reset();
  isDragging_ = false;
  return value;
}

double EmotionThresholdBarModel::accessibilityStep(double threshold, int direction) const {
  return clampedToEditingRange(shownThreshold(threshold) + kAccessibilityStep * direction);
}

void EmotionThresholdBarModel::thresholdChanged() {
  if (!isDragging_) draft_.reset();
}

std::string EmotionThresholdBarModel::accessibilityValue(double similarity, double shown) {
  const int shownPercent = static_cast<int>(std::lround(shown * 100));
  return L10n::t("emotion.pattern.similarity") + " " + std::to_string(EmotionLiveReadout::roundedPercent(similarity)) +
         "%, " + std::to_string(shownPercent) + "%";
}

std::string EmotionThresholdBarModel::percentText(double shown) { return L10n::format("%.0f%%", {shown * 100}); }

}  // namespace kanvel
