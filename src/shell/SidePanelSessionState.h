/*
 * Holds the side panel's tab, filters and expanded entries as observable values outside the
 * widgets, so a rebuilt panel can read them back.
 */
#pragma once

#include "settings/Observable.h"
#include "tracking/records/BlendshapeRegion.h"

#include <set>
#include <string>

namespace kanvel {

// Side-panel presentation state that must survive the panel's periodic rebuild. Not persisted.
class SidePanelSessionState {
 public:
  enum class ExpressionSideTab { remap, emotion };

  Observable<ExpressionSideTab> expressionSideTab{ExpressionSideTab::remap};
  // Entries are held by id, so they outlive the widgets that showed them; the set starts empty.
  Observable<std::set<std::string>> expressionExpandedIDs;
  Observable<std::set<BlendshapeRegion>> expressionExpandedRegions;
  Observable<std::string> expressionFilter;
  Observable<std::set<std::string>> vtsExpandedIDs;
  Observable<std::set<BlendshapeRegion>> vtsExpandedRegions;
  Observable<std::string> vtsFilter;
  Observable<std::set<std::string>> emotionExpandedRuleIDs;
  Observable<bool> blocksRemount{false};
};

}  // namespace kanvel
