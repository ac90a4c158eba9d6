#include "editors/emotion/EmotionEditorLabels.h"

#include "settings/L10n.h"
#include "settings/RawEnum.h"

namespace kanvel::EmotionEditorLabels {

std::string termLabel(EmotionTriggerShape shape) { return L10n::t("emotion.term." + std::string(rawValue(shape))); }

std::string regionLabel(EmotionTriggerRegion region) {
  return L10n::t("emotion.region." + std::string(rawValue(region)));
}

std::string ruleTitle(const std::string& displayName) {
  static constexpr const char* kStandardExpressions[] = {"happy", "angry", "sad",    "relaxed", "surprised",
                                                          "neutral", "joy",  "sorrow", "fun"};
  for (const char* name : kStandardExpressions) {
    if (displayName == name) return L10n::t(std::string("emotion.expression.") + name);
  }
  return displayName;
}

}  // namespace kanvel::EmotionEditorLabels
