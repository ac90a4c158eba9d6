#include "editors/emotion/EmotionRuleLiveThresholdBar.h"

#include "editors/emotion/EmotionLiveReadout.h"

namespace kanvel {

EmotionRuleLiveThresholdBar::EmotionRuleLiveThresholdBar(EmotionPatternController& emotionPatterns,
                                                         EmotionEditorTimeline& timeline, std::string ruleID,
                                                         double activateThreshold)
    : emotionPatterns_(emotionPatterns), ruleID_(std::move(ruleID)), activateThreshold_(activateThreshold) {
  tick_ = timeline.signalMeters.connect([this] { refresh(); });
  refresh();
}

void EmotionRuleLiveThresholdBar::setActivateThreshold(double activateThreshold) {
  activateThreshold_ = activateThreshold;
  refresh();
}

void EmotionRuleLiveThresholdBar::refresh() {
  const auto& state = EmotionLiveReadout::stateFor(emotionPatterns_.live(), ruleID_);
  setValues(EmotionThresholdBarInputs::from(state, activateThreshold_));
}

}  // namespace kanvel
