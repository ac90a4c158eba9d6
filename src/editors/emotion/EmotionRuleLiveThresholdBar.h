#pragma once

#include "editors/emotion/EmotionEditorTimeline.h"
#include "editors/emotion/EmotionThresholdBar.h"
#include "pipeline/emotions/EmotionPatternController.h"
#include "settings/ScopedConnection.h"

#include <string>

namespace kanvel {

// One rule's threshold bar fed with the engine's live similarity on every meter tick; the stored
// threshold comes from the card, which passes each new one in.
class EmotionRuleLiveThresholdBar : public EmotionThresholdBar {
 public:
  EmotionRuleLiveThresholdBar(EmotionPatternController& emotionPatterns, EmotionEditorTimeline& timeline,
                              std::string ruleID, double activateThreshold);

  void setActivateThreshold(double activateThreshold);
  void refresh();

 private:
  EmotionPatternController& emotionPatterns_;
  std::string ruleID_;
  double activateThreshold_;
  ScopedConnection tick_;
};

}  // namespace kanvel
