#pragma once

#include "shell/AppMenus.h"

#include <giomm.h>

namespace kanvel {

// The menu bar the application exports. It is one model for the whole run: a rebuild rewrites its
// items in place, because a window keeps showing the model it was given, so a replaced model would
// leave the window with labels that no longer match what the items do.
class AppMenuModel {
 public:
  AppMenuModel();

  const Glib::RefPtr<Gio::Menu>& model() const { return bar_; }
  void update(const MenuState& state);

  // The output commands the menu's items name ("app.toggle-vts" and its siblings).
  static void addCommandActions(Gio::ActionMap& actions, AppMenuCommands& commands);

 private:
  Glib::RefPtr<Gio::Menu> bar_;
};

}  // namespace kanvel
