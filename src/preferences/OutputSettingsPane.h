#pragma once

#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"

#include <gtkmm.h>
#include <vector>

namespace kanvel {

// The output tab as it stands until the output panes arrive: the protocol and the ARKit parameters.
class OutputSettingsPane : public Gtk::Box {
 public:
  explicit OutputSettingsPane(AppPreferences& preferences);

 private:
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
