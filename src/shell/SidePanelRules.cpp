/*
 * Derives what the side panel and the stage show from the stored preferences and the session's
 * side tab, keeping nothing between calls. The title follows from the editor choice, so both obey
 * the same order: the VTube Studio mapping wins over the side tab. The stage mode is decided apart
 * from them.
 */
#include "shell/SidePanelRules.h"

namespace kanvel {

bool showsVTSMappingSidePanel(const AppPreferences& preferences) {
  return preferences.outputRouting().sidePanelShowsVTSMapping;
}

SidePanelEditor sidePanelEditorFor(const AppPreferences& preferences, const SidePanelSessionState& session) {
  if (showsVTSMappingSidePanel(preferences)) return SidePanelEditor::vtsMapping;
  if (session.expressionSideTab.get() == SidePanelSessionState::ExpressionSideTab::emotion) {
    return SidePanelEditor::emotionPattern;
  }
  return SidePanelEditor::expressionMapping;
}

std::string sidePanelTitleKey(const AppPreferences& preferences, const SidePanelSessionState& session) {
  switch (sidePanelEditorFor(preferences, session)) {
    case SidePanelEditor::vtsMapping: return "vts.mapping.panel_title";
    case SidePanelEditor::emotionPattern: return "emotion.pattern.title";
    case SidePanelEditor::expressionMapping: break;
  }
  return "expression.mapping.panel_title";
}

StageMode stageModeFor(const AppPreferences& preferences) {
  // Checked first: without the avatar stage as output, the stored visualization has no effect.
  if (!preferences.outputRouting().avatarStageIsOutput) return StageMode::cameraOnly;
  // An unknown stored value counts as both, so it gives StageMode::pip.
  const auto mode = enumFromRaw<VisualizationMode>(preferences.visualizationModeRaw.get()).value_or(VisualizationMode::both);
  switch (mode) {
    case VisualizationMode::overlay2D: return StageMode::cameraOnly;
    case VisualizationMode::sampleHead: return StageMode::vrmOnly;
    case VisualizationMode::both: return StageMode::pip;
  }
  return StageMode::pip;
}

}  // namespace kanvel
