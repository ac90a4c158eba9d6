#pragma once

#include "pipeline/emotions/EmotionTriggerShape.h"

#include <string>

// The localized names of trigger shapes and face regions, looked up afresh on every call.
namespace kanvel::EmotionEditorLabels {

std::string termLabel(EmotionTriggerShape shape);
std::string regionLabel(EmotionTriggerRegion region);
// A rule's name as the editor shows it: emotionDisplayName's, as the stage's chips show it too.
std::string ruleTitle(const std::string& displayName);

}  // namespace kanvel::EmotionEditorLabels
