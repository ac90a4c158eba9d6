/*
 * Looks up a rule's live state and turns its numbers into the short texts shown by the meters.
 */
#include "editors/emotion/EmotionLiveReadout.h"

#include "settings/L10n.h"

#include <algorithm>
#include <cmath>

namespace kanvel::EmotionLiveReadout {

// A reference into `live`: the meters read it on every tick, and a copy would copy its map of terms.
const EmotionRuleLiveState& stateFor(const std::map<std::string, EmotionRuleLiveState>& live, const std::string& ruleID) {
  // Static, so the returned reference stays valid for a rule missing from `live`. A reference to a
  // found state lasts only as long as its entry in the map.
  static const EmotionRuleLiveState kNone;
  const auto found = live.find(ruleID);
  return found != live.end() ? found->second : kNone;
}

bool isWinning(double weight) { return weight > kWinningWeight; }

int roundedPercent(double value) {
  if (!(value > 0)) return 0;  // negatives and NaN
  // 0.426 gives 42.6 and so 43; 1.7 is first cut to 1 and gives 100.
  return static_cast<int>(std::lround(std::min(value, 1.0) * 100));
}

std::string matchBadgeText(const EmotionRuleLiveState& state) {
  if (isWinning(state.weight)) return L10n::t("emotion.pattern.state.active");
  // The percentage comes from `raw`, while the choice of the active word goes by `weight`.
  return L10n::t("emotion.pattern.match_percent", roundedPercent(state.raw));
}

std::string activeIdleText(const EmotionRuleLiveState& state) {
  return L10n::t(isWinning(state.weight) ? "emotion.pattern.state.active" : "emotion.pattern.state.idle");
}

std::string termScoreText(const EmotionRuleLiveState& state, const std::string& termID) {
  const auto found = state.termScores.find(termID);
  const double score = found != state.termScores.end() ? found->second : 0.0;
  return L10n::format("%.0f%%", {score * 100});
}

std::string secondsText(double seconds) { return L10n::format("%.2fs", {seconds}); }

}  // namespace kanvel::EmotionLiveReadout
