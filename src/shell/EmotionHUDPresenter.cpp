#include "shell/EmotionHUDPresenter.h"

#include "pipeline/emotions/EmotionDisplayName.h"
#include "settings/L10n.h"

#include <algorithm>

namespace kanvel {

std::vector<EmotionHUDChip> presentEmotionChips(bool profileEnabled, const std::vector<EmotionHUDRule>& rules,
                                                const std::map<std::string, double>& liveWeights) {
  std::vector<EmotionHUDChip> chips;
  if (!profileEnabled) return chips;
  for (const EmotionHUDRule& rule : rules) {
    if (!rule.enabled) continue;
    const auto live = liveWeights.find(rule.id);
    if (live == liveWeights.end() || !(live->second > 0.02)) continue;
    chips.push_back({rule.id, emotionDisplayName(rule.displayName), live->second});
  }
  std::stable_sort(chips.begin(), chips.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
  return chips;
}

std::string emotionChipPercent(double weight) { return L10n::format("%.0f%%", {std::min(weight * 100.0, 150.0)}); }

}  // namespace kanvel
