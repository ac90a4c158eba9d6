/*
 * Supplies the advanced settings with their values and texts and carries out their actions.
 * Choices are stored in the preferences as raw text, which the shown... methods decode anew on
 * each call, so no copy is kept here. A change in what the readouts depend on is passed on as
 * signalReadoutsChanged, a cue to ask for the texts again.
 */
#include "preferences/AdvancedPanePresenter.h"

#include "settings/ConnectChanges.h"
#include "settings/L10n.h"

namespace kanvel {

AdvancedPanePresenter::AdvancedPanePresenter(AppPreferences& preferences, AppUpdaterController& updater)
    : preferences_(preferences), updater_(updater) {
  // The updater follows the preference itself, so a change made elsewhere reaches it too.
  connections_.emplace_back(preferences_.updatesAutomaticChecks.signalChanged.connect(
      [this](bool on) { updater_.setAutomaticChecks(on); }));
  // Accepts and ignores arguments of differing types, since the connected values are not all of
  // one type.
  auto changed = [this](auto&&...) { signalReadoutsChanged.emit(); };
  // A text method that starts reading another preference needs it added here, or a change to it
  // would not be announced.
  connectChanges(connections_, changed, updater_.lastUserFacingError, preferences_.showDiagnostics,
                 preferences_.lastDebugDumpPath, preferences_.lastDebugDumpError, preferences_.lastDebugDumpRevealError,
                 preferences_.useModeRaw);
}

AppLanguage AdvancedPanePresenter::shownLanguage() const {
  // Stored text that names no language reads as system; the stored text itself is left alone.
  return enumFromRaw<AppLanguage>(preferences_.languageRaw.get()).value_or(AppLanguage::system);
}

void AdvancedPanePresenter::pickLanguage(AppLanguage language) { preferences_.setLanguage(language); }

VisualizationMode AdvancedPanePresenter::shownVisualization() const {
  return enumFromRaw<VisualizationMode>(preferences_.visualizationModeRaw.get()).value_or(VisualizationMode::both);
}

void AdvancedPanePresenter::pickVisualization(VisualizationMode mode) {
  preferences_.visualizationModeRaw = std::string(rawValue(mode));
}

std::string AdvancedPanePresenter::visualizationLabelKey(VisualizationMode mode) {
  switch (mode) {
    case VisualizationMode::overlay2D: return "viz.overlay2d";
    case VisualizationMode::sampleHead: return "viz.vrm";
    case VisualizationMode::both: return "viz.camera_vrm";
  }
  // For a value outside the enum, the label of `both`, in line with the fallback in
  // shownVisualization.
  return "viz.camera_vrm";
}

std::string AdvancedPanePresenter::visualizationNote() const {
  // Only the exact avatar studio name hides the note; an unknown stored mode still shows it.
  if (preferences_.useModeRaw.get() == rawValue(AppUseMode::avatarStudio)) return {};
  return L10n::t("settings.advanced.viz_mode_face_link");
}

void AdvancedPanePresenter::checkNow() { updater_.requestUserInitiatedCheck(); }

std::string AdvancedPanePresenter::updateErrorText() const {
  return updater_.lastUserFacingErrorText([](std::string_view key) { return L10n::t(key); });
}

bool AdvancedPanePresenter::showsDebugDump() const { return preferences_.showDiagnostics.get(); }

std::string AdvancedPanePresenter::shownDumpPath() const {
  // Turning diagnostics off only hides the path; it is back when they are turned on again.
  return showsDebugDump() ? preferences_.lastDebugDumpPath.get() : std::string();
}

// A dump that failed, or a dump written whose folder no file manager could show: either is said
// beside the button that asked for it.
std::string AdvancedPanePresenter::shownDumpError() const {
  if (!showsDebugDump()) return {};
  const std::string& failed = preferences_.lastDebugDumpError.get();
  // With both set, the failed dump is the one shown.
  return failed.empty() ? preferences_.lastDebugDumpRevealError.get() : failed;
}

// The error clears at once; the last path stays until the main window reports a new dump.
void AdvancedPanePresenter::requestDebugDump() {
  // Both errors are cleared before the tick: a listener that ran at once could store a new error,
  // which clearing afterwards would wipe out.
  preferences_.lastDebugDumpError = std::string();
  preferences_.lastDebugDumpRevealError = std::string();
  preferences_.debugDumpTick.increment();
}

}  // namespace kanvel
