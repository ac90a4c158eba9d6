#pragma once

#include "preferences/PrivacyPanePresenter.h"

#include <gtkmm.h>
#include <vector>

namespace kanvel {

// The privacy tab: the two preview switches and the crash-report opt-in.
class PrivacySettingsPane : public Gtk::Box {
 public:
  PrivacySettingsPane(AppPreferences& preferences, CrashReporting& crashReporting);

 private:
  PrivacyPanePresenter presenter_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
