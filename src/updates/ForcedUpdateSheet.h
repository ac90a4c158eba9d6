#pragma once

#include "settings/ScopedConnection.h"
#include "updates/AppUpdaterController.h"
#include "updates/ForcedUpdateGateView.h"

#include <gtkmm.h>

namespace kanvel {

// The forced-update gate over one main window: a modal window attached to it, shown exactly while
// the update controller requires a forced update. The user cannot close it (no close button, close
// requests and Escape are refused); it goes away only when the controller lowers the gate, and comes
// back whenever the gate rises again.
class ForcedUpdateSheet : public Gtk::Window {
 public:
  ForcedUpdateSheet(Gtk::Window& parent, AppUpdaterController& updater);
  ~ForcedUpdateSheet() override;

  ForcedUpdateGateView& content() { return content_; }

 private:
  void follow(bool required);

  AppUpdaterController& updater_;
  ForcedUpdateGateView content_;
  ScopedConnection gate_;
  sigc::connection initial_;
  sigc::connection parentMapped_;
};

}  // namespace kanvel
