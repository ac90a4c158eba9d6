#pragma once

#include "pipeline/emotions/EmotionPatternProfile.h"

#include <map>
#include <string>

// What the emotion editor's live meters show for one rule, from the engine's per-rule live states.
// A rule or term the engine has not evaluated yet reads as all zero.
namespace kanvel::EmotionLiveReadout {

// A rule wins when its output weight is above this; the state's own `active` flag is not used.
inline constexpr double kWinningWeight = 0.02;

const EmotionRuleLiveState& stateFor(const std::map<std::string, EmotionRuleLiveState>& live, const std::string& ruleID);

bool isWinning(double weight);

// `value` limited to at most 1 (a negative one to 0), times 100, rounded halves away from zero.
int roundedPercent(double value);

// The card header's badge: the active word while winning, else the match percentage.
std::string matchBadgeText(const EmotionRuleLiveState& state);
std::string activeIdleText(const EmotionRuleLiveState& state);
// One term's score as a percentage; not limited, so a score above 1 shows above 100 %.
std::string termScoreText(const EmotionRuleLiveState& state, const std::string& termID);

// "0.25s": two decimals with a point whatever the locale.
std::string secondsText(double seconds);

}  // namespace kanvel::EmotionLiveReadout
