/*
 * Translates a name found in a fixed list through its "emotion.expression." key; the match is
 * exact, so "Happy" or a custom name comes back unchanged.
 */
#include "pipeline/emotions/EmotionDisplayName.h"

#include "settings/L10n.h"

namespace kanvel {

std::string emotionDisplayName(const std::string& displayName) {
  static constexpr const char* kStandardExpressions[] = {"happy", "angry", "sad",    "relaxed", "surprised",
                                                          "neutral", "joy",  "sorrow", "fun"};
  for (const char* name : kStandardExpressions) {
    if (displayName == name) return L10n::t(std::string("emotion.expression.") + name);
  }
  return displayName;
}

}  // namespace kanvel
