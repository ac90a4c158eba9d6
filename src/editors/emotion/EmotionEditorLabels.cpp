/*
 * Builds the localized names of shapes and regions by appending the enum's raw value to a key
 * prefix, and leaves rule names to emotionDisplayName().
 */
#include "editors/emotion/EmotionEditorLabels.h"

#include "pipeline/emotions/EmotionDisplayName.h"
#include "settings/L10n.h"
#include "settings/RawEnum.h"

namespace kanvel::EmotionEditorLabels {

std::string termLabel(EmotionTriggerShape shape) { return L10n::t("emotion.term." + std::string(rawValue(shape))); }

std::string regionLabel(EmotionTriggerRegion region) {
  return L10n::t("emotion.region." + std::string(rawValue(region)));
}

std::string ruleTitle(const std::string& displayName) { return emotionDisplayName(displayName); }

}  // namespace kanvel::EmotionEditorLabels
