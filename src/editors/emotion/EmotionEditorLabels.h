#pragma once

#include "pipeline/emotions/EmotionTriggerShape.h"

#include <string>

// The localized names of trigger shapes and face regions, looked up afresh on every call.
namespace kanvel::EmotionEditorLabels {

std::string termLabel(EmotionTriggerShape shape);
std::string regionLabel(EmotionTriggerRegion region);
// A rule's name as the editor shows it: the avatar's standard emotion expressions ("happy",
// "angry", VRM 0.x's "joy" …) in the interface's language, any other name as it is.
std::string ruleTitle(const std::string& displayName);

}  // namespace kanvel::EmotionEditorLabels
