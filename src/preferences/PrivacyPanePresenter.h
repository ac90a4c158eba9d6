#pragma once

#include "settings/AppPreferences.h"
#include "settings/CrashReporting.h"
#include "settings/ScopedConnection.h"

namespace kanvel {

// The privacy pane's one reaction: while the pane is shown, each change of the crash-report opt-in,
// whoever made it, is applied to the crash reporter at once. Showing the pane applies nothing.
class PrivacyPanePresenter {
 public:
  PrivacyPanePresenter(AppPreferences& preferences, CrashReporting& crashReporting);

  // The reports are always tagged: a mode not chosen yet counts as Face Link.
  static AppUseMode reportedUseMode(std::string_view useModeRaw);

 private:
  void applyOptIn();

  AppPreferences& preferences_;
  CrashReporting& crashReporting_;
  ScopedConnection optInConnection_;
};

}  // namespace kanvel
