#pragma once

#include "settings/AppPreferences.h"
#include "shell/SidePanelSessionState.h"
#include "stage/StageMode.h"

#include <string>

namespace kanvel {

// The side panel shows the VTube Studio mapping editor when the window drives VTube Studio.
bool showsVTSMappingSidePanel(const AppPreferences& preferences);

enum class SidePanelEditor { vtsMapping, expressionMapping, emotionPattern };

// The one editor the side panel shows: the VTube Studio mapping while driving VTube Studio,
// otherwise the one its side tab picks.
SidePanelEditor sidePanelEditorFor(const AppPreferences& preferences, const SidePanelSessionState& session);

// The localization key of the panel's title (also written down the collapsed handle).
std::string sidePanelTitleKey(const AppPreferences& preferences, const SidePanelSessionState& session);

// What the visualization area shows for the stored use mode and visualization.
StageMode stageModeFor(const AppPreferences& preferences);

}  // namespace kanvel
