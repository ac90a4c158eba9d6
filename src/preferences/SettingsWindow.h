#pragma once

#include "pipeline/PanelLiveMeterStore.h"
#include "pipeline/TrackingTuningEngine.h"
#include "preferences/CameraPaneTarget.h"
#include "preferences/SettingsFramePresenter.h"
#include "preferences/SystemHostResolver.h"
#include "settings/AppPreferences.h"
#include "settings/CrashReporting.h"
#include "settings/ScopedConnection.h"
#include "updates/AppUpdaterController.h"
#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"
#include "outputs/vmc/VMCProtocolSender.h"
#include "outputs/vts/VTubeStudioClient.h"
#include "platform/time/Clock.h"
#include "stage/BackgroundAssetStore.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"
#include "video/VirtualCameraManager.h"
#include "tracking/records/TrackingSnapshotSource.h"

#include <functional>
#include <gtkmm.h>
#include <map>
#include <memory>
#include <vector>

namespace kanvel {

// The settings window: one page per tab of the stored use mode, switched to the requested tab on
// each showing and each request, and built anew when the in-app language changes. It owns none of
// the objects it is given; they outlive it.
class SettingsWindow : public Gtk::Window {
 public:
  struct Objects {
    AppPreferences& preferences;
    TrackingSnapshotSource& tracker;
    // Builds the camera pane's target afresh for each content (the pane owns it).
    std::function<std::unique_ptr<CameraPaneTarget>()> makeCameraTarget;
    TrackingTuningEngine& tuning;
    PanelLiveMeterStore& meterStore;
    AppUpdaterController& updater;
    CrashReporting& crashReporting;
    // Opens the notices over the window it is given.
    std::function<void(Gtk::Window&)> showLicenses;
    VirtualCameraManager& vcam;
    NDISender& ndi;
    SyphonSender& syphon;
    BackgroundAssetStore& backgrounds;
    vts::VTubeStudioClient& vts;
    IFacialMocapUDPSender& ifacial;
    VMCProtocolSender& vmc;
    time::Clock& clock;
  };

  explicit SettingsWindow(Objects objects);
  ~SettingsWindow() override;

  // Opens the window or brings it to the front. Only a window coming on screen shows the resolved
  // last request: one already open keeps the tab on show (a request moves it through the counter).
  void open();
  // The window comes on screen: show the resolved last request.
  void showRequestedTab();

  SettingsFramePresenter& frame() { return *frame_; }
  // The page of `tab`, or none while the use mode hides it.
  Gtk::Widget* pane(SettingsTab tab);
  SettingsTab visibleTab() const;

 private:
  void buildContent();
  void clearContent();
  void releaseStack();
  void syncPages();
  void keepTabInThePage(Gtk::StackSidebar& sidebar);
  Gtk::Widget& paneFor(SettingsTab tab);

  Objects objects_;
  SystemHostResolver resolver_;
  std::unique_ptr<SettingsFramePresenter> frame_;
  std::unique_ptr<Gtk::Box> box_;
  std::unique_ptr<Gtk::Stack> stack_;
  std::unique_ptr<Gtk::StackSidebar> sidebar_;
  std::map<SettingsTab, std::unique_ptr<Gtk::Widget>> panes_;
  std::vector<SettingsTab> shownTabs_;
  bool followingStack_ = false;
  ScopedConnection stackConnection_;
  std::vector<ScopedConnection> contentConnections_;
  ScopedConnection languageConnection_;
};

}  // namespace kanvel
