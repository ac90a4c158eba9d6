#pragma once

#include "settings/AppPreferences.h"

#include <functional>
#include <gtkmm.h>

namespace kanvel {

// The use-mode wizard as a modal sheet of the main window: the onboarding disclaimer (first run), the
// crash-report choice, the use mode and, for Face Link, the output protocol. Finishing stores the
// choices and calls `onFinished` with the mode. The full multi-step wizard replaces this form.
class ModeWizardView : public Gtk::Window {
 public:
  ModeWizardView(Gtk::Window& parent, AppPreferences& preferences, bool isFirstRun, std::function<void(AppUseMode)> onFinished);

 private:
  void finish();

  AppPreferences& preferences_;
  std::function<void(AppUseMode)> onFinished_;
  Gtk::Box box_{Gtk::Orientation::VERTICAL, 12};
  Gtk::CheckButton acceptDisclaimer_;
  Gtk::CheckButton crashReports_;
  Gtk::CheckButton faceLink_;
  Gtk::CheckButton avatarStudio_;
  Gtk::DropDown protocol_;
  Gtk::Button finishButton_;
};

}  // namespace kanvel
