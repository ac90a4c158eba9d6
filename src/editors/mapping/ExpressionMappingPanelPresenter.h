#pragma once

#include "editors/mapping/MappingEditorDialogs.h"
#include "pipeline/ExpressionMappingController.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "platform/dispatch/WeakFactory.h"
#include "shell/SidePanelSessionState.h"
#include "stage/VRMExpressionCapability.h"
#include "tracking/records/BlendshapeRegion.h"

#include <string>
#include <vector>

namespace kanvel {

// The expression-mapping editor apart from its widgets: the filtered and grouped channels, the
// Perfect Sync lock, seeding the profile's channels from the live snapshot once per panel, and the
// toolbar's Save and Discard (which asks first). Main thread only.
class ExpressionMappingPanelPresenter {
 public:
  ExpressionMappingPanelPresenter(ExpressionMappingController& mapping, VRMExpressionCapability& expressions,
                                  SidePanelSessionState& session, const PanelLiveMeterStore& meterStore,
                                  MappingEditorDialogs& dialogs);

  ExpressionMappingController& mapping() { return mapping_; }
  VRMExpressionCapability& expressions() { return expressions_; }

  // A loaded avatar without the Perfect Sync expressions cannot show what the mapping does: the
  // toolbar and the list are closed to edits while it is loaded.
  bool locked() const;
  bool showsUnsavedBadge() const { return mapping_.isDirty() && !locked(); }
  bool canSave() const { return mapping_.isDirty() && !locked(); }
  bool canDiscard() const { return canSave(); }

  std::vector<MappingChannel> channels() const;
  std::vector<BlendshapeRegion::Group<MappingChannel>> groups() const;
  // What an empty list says: with the face engine off no expression ever arrives to make a channel
  // of, which the plain note leaves the user to guess, so it says so and where the reason is shown.
  std::string emptyText() const;

  // Adds channels for the ids the live snapshot calls for, the first time only.
  void seedChannels();

  void save();
  void confirmDiscard();

  void toggleRegion(BlendshapeRegion region);
  void toggleRow(const std::string& id);
  void expandAll();
  void collapseAll();

 private:
  ExpressionMappingController& mapping_;
  VRMExpressionCapability& expressions_;
  SidePanelSessionState& session_;
  const PanelLiveMeterStore& meterStore_;
  MappingEditorDialogs& dialogs_;
  bool didSeedChannels_ = false;
  WeakFactory<ExpressionMappingPanelPresenter> weak_{this};
};

}  // namespace kanvel
