#pragma once

#include "pipeline/emotions/EmotionTriggerShape.h"

#include <string>

// The localized names of trigger shapes and face regions, looked up afresh on every call.
namespace kanvel::EmotionEditorLabels {

std::string termLabel(EmotionTriggerShape shape);
std::string regionLabel(EmotionTriggerRegion region);

}  // namespace kanvel::EmotionEditorLabels
