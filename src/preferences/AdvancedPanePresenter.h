#pragma once

#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "updates/AppUpdaterController.h"

#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel {

// The advanced pane's rules: the language and visualization pickers, the update checks, the
// debug-dump request and which read-outs show. It lives exactly as long as the pane is on screen,
// so only a change made while it is shown reaches the update framework's scheduled checks.
class AdvancedPanePresenter {
 public:
  AdvancedPanePresenter(AppPreferences& preferences, AppUpdaterController& updater);

  // Unknown stored values show the first or the last item and are not rewritten until a pick.
  AppLanguage shownLanguage() const;
  void pickLanguage(AppLanguage language);
  VisualizationMode shownVisualization() const;
  void pickVisualization(VisualizationMode mode);
  static std::string visualizationLabelKey(VisualizationMode mode);
  // Why the visualization changes nothing now: outside Dudadu Zivode the stage shows the camera
  // whatever is picked. Empty in Dudadu Zivode.
  std::string visualizationNote() const;

  void checkNow();
  // The update framework's last error for the user; empty: no error row.
  std::string updateErrorText() const;

  // The dump rows show only while diagnostics is on; each answers empty when its row is hidden.
  bool showsDebugDump() const;
  std::string shownDumpPath() const;
  std::string shownDumpError() const;
  void requestDebugDump();

  // Something the pane shows other than a bound setting has changed.
  sigc::signal<void()> signalReadoutsChanged;

 private:
  AppPreferences& preferences_;
  AppUpdaterController& updater_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
