#pragma once

#include "settings/AppPreferences.h"
#include "settings/CrashReporting.h"
#include "settings/ScopedConnection.h"

#include <gtkmm.h>

namespace kanvel {

// The settings window: one page per tab, switched to the requested tab on every request tick.
// The panes hold the settings that already have a home in this build; the full panes replace them.
class SettingsWindow : public Gtk::Window {
 public:
  explicit SettingsWindow(AppPreferences& preferences, CrashReporting& crashReporting = CrashReporting::shared());
  ~SettingsWindow() override;

  void showRequestedTab();

 private:
  // `toggled` runs after the user's change has been stored.
  Gtk::Widget* makeSwitch(const std::string& titleKey, StoredSetting<bool>& setting, std::function<void()> toggled = {});
  void applyCrashReporting();
  Gtk::Widget* privacyPane();
  Gtk::Widget* outputPane();
  Gtk::Widget* advancedPane();

  AppPreferences& preferences_;
  CrashReporting& crashReporting_;
  Gtk::Box box_{Gtk::Orientation::HORIZONTAL};
  Gtk::StackSidebar sidebar_;
  Gtk::Stack stack_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
