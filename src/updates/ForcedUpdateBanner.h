#pragma once

#include "settings/ScopedConnection.h"
#include "updates/AppUpdaterController.h"

#include <gtkmm.h>

namespace kanvel {

// The strip under the status bar that stays in the main window's layout while a forced update is
// required: a warning and a button that checks for updates again. Hidden otherwise.
class ForcedUpdateBanner : public Gtk::Box {
 public:
  explicit ForcedUpdateBanner(AppUpdaterController& updater);

 private:
  AppUpdaterController& updater_;
  ScopedConnection gate_;
};

}  // namespace kanvel
