#pragma once

#include "settings/ScopedConnection.h"
#include "updates/AppUpdaterController.h"

#include <gtkmm.h>
#include <vector>

namespace kanvel {

// The content of the forced-update sheet: why the application must be updated, the last updater
// error, and one button that checks again (the window's default action, so Return presses it).
class ForcedUpdateGateView : public Gtk::Box {
 public:
  explicit ForcedUpdateGateView(AppUpdaterController& updater);
  ~ForcedUpdateGateView() override;

  Gtk::Button& checkAgainButton() { return checkAgain_; }

 private:
  void refresh();

  AppUpdaterController& updater_;
  Gtk::Image icon_;
  Gtk::Label title_;
  Gtk::Label body_;
  Gtk::Label error_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Button checkAgain_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
