#pragma once

#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "tracking/facetracker/FaceTrackerModel.h"

#include <gtkmm.h>

namespace kanvel {

// The notice strips between the status bar and the stage that this build has reasons to show: the
// camera could not be opened for permission reasons, the camera-intrinsics estimate, and settings that
// could not be saved (or a settings file that could not be read).
class MainWindowBanners : public Gtk::Box {
 public:
  MainWindowBanners(AppPreferences& preferences, FaceTrackerModel& model);
  ~MainWindowBanners() override;

 private:
  void refresh();
  Gtk::Widget* cameraPermissionBanner();
  Gtk::Widget* intrinsicsBanner();
  Gtk::Widget* settingsStorageBanner();

  AppPreferences& preferences_;
  FaceTrackerModel& model_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
