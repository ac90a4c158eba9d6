#pragma once

#include "outputs/vts/VTubeStudioClient.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "shell/BannerStrip.h"
#include "tracking/facetracker/FaceTrackerModel.h"
#include "video/VirtualCameraManager.h"

#include <functional>
#include <gtkmm.h>

namespace kanvel {

class NDISender;
class SyphonSender;

// The notice strips between the status bar and the stage, over the application's models: install
// location, camera permission, VTube Studio feedback, the camera-intrinsics estimate, the virtual
// camera and the NDI runtime, and a settings file that could not be saved or read.
//
// The virtual camera's Install goes the way the wizard's does, through the routing manager's
// readiness check: the service must lie beside the application, and a refusal or failure stays on
// the banner as its second line until the next attempt.
class MainWindowBanners : public Gtk::Box {
 public:
  MainWindowBanners(AppPreferences& preferences, FaceTrackerModel& model, vts::VTubeStudioClient& vts,
                    std::function<void()> openSettings, VirtualCameraManager& vcam, NDISender& ndi, SyphonSender& syphon);
  ~MainWindowBanners() override;

 private:
  void refresh();
  void act(BannerStrip::Action action);
  BannerInputs inputs() const;
  void openSettingsTab(SettingsTab tab);
  Gtk::Widget* settingsStorageBanner();

  AppPreferences& preferences_;
  FaceTrackerModel& model_;
  vts::VTubeStudioClient& vts_;
  std::function<void()> openSettings_;
  VirtualCameraManager& vcam_;
  NDISender& ndi_;
  SyphonSender& syphon_;
  BannerStrip strip_;
  Gtk::Box storageSlot_{Gtk::Orientation::VERTICAL};
  std::string storageShown_;
  bool installBusy_ = false;
  bool ndiBannerShown_ = false;
  // The VTube Studio failure the user closed.
  std::optional<std::string> vtsDismissed_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
