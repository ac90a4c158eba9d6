#pragma once

#include "outputs/vts/VTSMappingManager.h"
#include "outputs/vts/VTubeStudioClient.h"
#include "pipeline/ExpressionMappingController.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "platform/time/Clock.h"
#include "settings/AppPreferences.h"
#include "shell/SidePanelSessionState.h"
#include "stage/VRMExpressionCapability.h"

#include <gtkmm/widget.h>

namespace kanvel {

// What the side panel's mapping editors work on; all of it outlives the editors.
struct MappingSidePanelModels {
  AppPreferences& preferences;
  vts::VTubeStudioClient& vtsClient;
  vts::VTSMappingManager& vtsMapping;
  ExpressionMappingController& expressionMapping;
  VRMExpressionCapability& expressions;
  SidePanelSessionState& session;
  const PanelLiveMeterStore& meterStore;
  time::Clock& clock;
};

// A new managed side-panel editor: the VTube Studio mapping editor while the window drives VTube
// Studio, else the expression-mapping editor on the remap tab. None on the emotion tab, which has
// an editor of its own.
Gtk::Widget* makeMappingSidePanelEditor(const MappingSidePanelModels& models);

}  // namespace kanvel
