#pragma once

#include "preferences/AdvancedPanePresenter.h"

#include <adwaita.h>
#include <functional>
#include <gtkmm.h>
#include <memory>
#include <vector>

namespace kanvel {

class AboutView;

// The advanced tab: language, update checks, view options with diagnostics and the debug dump, and
// the About sheet and notices.
class AdvancedSettingsPane : public Gtk::Box {
 public:
  // `showLicenses` opens the notices over the window it is given.
  AdvancedSettingsPane(AppPreferences& preferences, AppUpdaterController& updater,
                       std::function<void(Gtk::Window&)> showLicenses);
  ~AdvancedSettingsPane() override;

  AdvancedPanePresenter& presenter() { return presenter_; }
  // The About sheet while it is shown.
  AboutView* about() { return about_.get(); }
  void showAbout();

 private:
  void refresh();
  void dropAbout();
  Gtk::Window* window();

  AppPreferences& preferences_;
  AdvancedPanePresenter presenter_;
  std::function<void(Gtk::Window&)> showLicenses_;
  Gtk::Label* updateError_ = nullptr;
  Gtk::Label* visualizationNote_ = nullptr;
  GtkWidget* dumpRow_ = nullptr;
  Gtk::Label* dumpPath_ = nullptr;
  Gtk::Label* dumpError_ = nullptr;
  std::unique_ptr<AboutView> about_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
