/*
 * Holds the decisions behind the expression-mapping editor and keeps little state of its own. The
 * channels come from the mapping controller, the filter and the expanded sets from the session,
 * and the face status from the live meter store. The list is filtered first and grouped
 * afterwards, so regions are formed from the matching channels. Save and Discard pass the same
 * gate, which needs unsaved changes and an unlocked panel.
 */
#include "editors/mapping/ExpressionMappingPanelPresenter.h"

#include "editors/mapping/MappingChannelFilters.h"
#include "settings/L10n.h"
#include "settings/ToggleMember.h"
#include "shell/StatusTrackingPresenter.h"

namespace kanvel {

ExpressionMappingPanelPresenter::ExpressionMappingPanelPresenter(ExpressionMappingController& mapping,
                                                                 VRMExpressionCapability& expressions,
                                                                 SidePanelSessionState& session,
                                                                 const PanelLiveMeterStore& meterStore,
                                                                 MappingEditorDialogs& dialogs)
    : mapping_(mapping), expressions_(expressions), session_(session), meterStore_(meterStore), dialogs_(dialogs) {}

bool ExpressionMappingPanelPresenter::locked() const {
  // With no model loaded the panel is unlocked, whatever the Perfect Sync flag says.
  return expressions_.hasLoadedModel.get() && !expressions_.supportsPerfectSync.get();
}

std::vector<MappingChannel> ExpressionMappingPanelPresenter::channels() const {
  return MappingChannelFilters::expressionChannels(mapping_.profile().channels, session_.expressionFilter.get());
}

std::vector<BlendshapeRegion::Group<MappingChannel>> ExpressionMappingPanelPresenter::groups() const {
  return BlendshapeRegion::groupedChannels(channels());
}

std::string ExpressionMappingPanelPresenter::emptyText() const {
  const bool faceOff = trackingStatusKey(meterStore_.latest()) == "tracking.unavailable";
  // This looks at the unfiltered profile, so a filter that matches nothing still gets the plain
  // note while the face engine is off.
  if (faceOff && mapping_.profile().channels.empty()) return L10n::t("expression.mapping.empty_face_off_fmt", L10n::t("tab.tracking"));
  return L10n::t("expression.mapping.empty");
}

void ExpressionMappingPanelPresenter::seedChannels() {
  if (didSeedChannels_) return;
  // Set before the call and whatever the snapshot held, so a snapshot that adds nothing also uses
  // up the one attempt.
  didSeedChannels_ = true;
  mapping_.ensureChannels(meterStore_.latest());
}

void ExpressionMappingPanelPresenter::save() {
  if (canSave()) mapping_.save();
}

void ExpressionMappingPanelPresenter::confirmDiscard() {
  if (!canDiscard()) return;
  session_.blocksRemount = true;
  // The answer may come after the panel is gone; the session outlives every panel.
  dialogs_.runAlert(MappingAlert::expressionDiscard(), [weak = weak_.weak(), &session = session_](int response) {
    // Cleared for every answer and through the session, so a panel that went away meanwhile cannot
    // leave the block set. Only the discard needs the presenter alive.
    session.blocksRemount = false;
    if (weak && response == MappingAlert::kFirstButton) weak->mapping_.discardChanges();
  });
}

void ExpressionMappingPanelPresenter::toggleRegion(BlendshapeRegion region) {
  toggleMember(session_.expressionExpandedRegions, region);
}

void ExpressionMappingPanelPresenter::toggleRow(const std::string& id) { toggleMember(session_.expressionExpandedIDs, id); }

void ExpressionMappingPanelPresenter::expandAll() {
  // Opens the regions only; the expanded rows stay as they were, whereas collapseAll clears both
  // sets.
  const auto& all = BlendshapeRegion::allCases();
  session_.expressionExpandedRegions = std::set<BlendshapeRegion>(all.begin(), all.end());
}

void ExpressionMappingPanelPresenter::collapseAll() {
  session_.expressionExpandedRegions = std::set<BlendshapeRegion>{};
  session_.expressionExpandedIDs = std::set<std::string>{};
}

}  // namespace kanvel
