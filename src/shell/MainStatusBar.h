#pragma once

#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"
#include "outputs/vmc/VMCProtocolSender.h"
#include "outputs/vts/VTubeStudioClient.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "shell/StatusBarWidget.h"
#include "shell/TimelineTicker.h"
#include "tracking/facetracker/FaceTrackerModel.h"

#include <memory>

namespace kanvel {

// The status bar over the application's models: the fixed items follow the settings, the camera
// and the outputs as they change; the tracking summary and rates are read from the live-meter store
// every 0.2 s on the common timeline.
class MainStatusBar : public StatusBarWidget {
 public:
  struct Models {
    AppPreferences& preferences;
    FaceTrackerModel& model;
    PanelLiveMeterStore& meterStore;
    vts::VTubeStudioClient& vts;
    IFacialMocapUDPSender& ifacial;
    VMCProtocolSender& vmc;
    time::Clock& clock;
  };

  MainStatusBar(Models models, std::function<void()> openSettings);
  ~MainStatusBar() override;

  static constexpr double kLivePeriodSeconds = 0.2;

 private:
  void refresh();
  void refreshLive();
  void act(ProtocolAction action);
  StatusBarInputs inputs() const;

  Models m_;
  std::vector<ScopedConnection> connections_;
  std::unique_ptr<TimelineTicker> ticker_;
};

}  // namespace kanvel
