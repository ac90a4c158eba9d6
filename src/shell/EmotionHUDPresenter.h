#pragma once

#include <map>
#include <string>
#include <vector>

namespace kanvel {

struct EmotionHUDRule {
  std::string id;
  std::string displayName;
  bool enabled = true;
};

struct EmotionHUDChip {
  std::string id;
  std::string name;
  double weight = 0;
  bool operator==(const EmotionHUDChip&) const = default;
};

// The chips of the rules that drive the avatar now: enabled rules whose live weight is above 0.02,
// strongest first, ties in the profile's order. None while the profile is disabled. A chip names its
// rule as the editor does: a standard expression in the interface's language, any other name as given.
std::vector<EmotionHUDChip> presentEmotionChips(bool profileEnabled, const std::vector<EmotionHUDRule>& rules,
                                                const std::map<std::string, double>& liveWeights);

// "42%"; capped at 150 %.
std::string emotionChipPercent(double weight);

}  // namespace kanvel
