#pragma once

#include "settings/AppEnumerations.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"

#include <sigc++/signal.h>
#include <string_view>
#include <vector>

namespace kanvel {

// The settings window's tab rules: which tabs the stored use mode shows, where a tab request lands,
// and the tab on show. Only an exact "avatarStudio" counts as Dudadu Zivode here; an empty or unknown
// mode shows the output tab. Main thread only.
class SettingsFramePresenter {
 public:
  explicit SettingsFramePresenter(AppPreferences& preferences);

  static std::vector<SettingsTab> tabsForUseMode(std::string_view useModeRaw);
  // A request for a tab the mode hides lands on the camera tab, never on a neighbour.
  static SettingsTab resolvedTab(SettingsTab requested, std::string_view useModeRaw);

  std::vector<SettingsTab> tabs() const;
  SettingsTab selectedTab() const { return selected_; }

  // The content came on screen (also after a rebuild for a new language): show the resolved last request.
  void appear();
  // A click: changes only the tab on show, never the request.
  void select(SettingsTab tab);

  sigc::signal<void(SettingsTab)> signalSelectedTabChanged;
  // The use mode changed: the tab set may have changed. The selection is left as it is.
  sigc::signal<void()> signalTabsChanged;

 private:
  void setSelected(SettingsTab tab);

  AppPreferences& preferences_;
  SettingsTab selected_ = SettingsTab::camera;
  ScopedConnection requestConnection_;
  ScopedConnection useModeConnection_;
};

}  // namespace kanvel
