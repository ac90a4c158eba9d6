#pragma once

#include "app/ProcessInstances.h"
#include "platform/files/EarlierUserData.h"
#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"
#include "pipeline/ExpressionMappingController.h"
#include "settings/ScopedConnection.h"
#include "tracking/facetracker/FaceTrackerModel.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/emotions/EmotionPatternController.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMExpressionCapability.h"
#include "outputs/vmc/VMCProtocolSender.h"
#include "outputs/vts/VTSMappingManager.h"
#include "outputs/vts/VTubeStudioClient.h"
#include "settings/AppPreferences.h"
#include "shell/AppMenuModel.h"
#include "shell/AppModels.h"
#include "updates/AppUpdaterController.h"
#include "shell/CameraTrackingOverlays.h"
#include "shell/MainWindowRuntime.h"
#include "shell/PipelineMounts.h"
#include "shell/SidePanelSessionState.h"
#include "platform/updates/GtkUpdateUserDriver.h"
#include "platform/gobject/MainLoopSource.h"
#include "platform/updates/SoupHttpFetcher.h"
#include "platform/time/GLibClock.h"

#include <gtkmm.h>
#include <memory>

namespace kanvel {

class AppMenuCommands;
class MainWindow;
class SettingsWindow;

// The application entry: builds the long-lived model objects once, shows main windows over them,
// attaches the menus, and hands incoming "kanvel:" URLs to the VRoid Hub callback centre.
class KanvelApp {
 public:
  KanvelApp();
  ~KanvelApp();
  int run(int argc, char* argv[]);
  // After run: a tracker left work running that the exit handlers would pull the runtime from under.
  bool leavesWorkRunning() const;

  AppPreferences& preferences();
  VTubeStudioControl& vts();
  vts::VTubeStudioClient& vtsClient();
  IFacialMocapUDPSender& ifacial();
  VMCProtocolSender& vmc();
  AppUpdaterController& updater();

 private:
  // The answer handle-local-options gives: -1 to go on once registered, or a failing exit status.
  int registerOrExplain();
  int explainFailedStart(const std::string& reason);
  void startup();
  void tellEarlierDataMove(const files::EarlierDataMove& moved);
  void endOnTerminationSignals();
  void chooseRenderer();
  void activate();
  void open(const Gio::Application::type_vec_files& files);
  void handleURLLater(const std::string& url);
  MainWindow& newMainWindow();
  void presentMainWindow();
  void showSettingsWindow();
  void presentModeWizard(MainWindow& window, bool isFirstRun);
  void installActions();
  void rebuildMenus();
  void showAbout();
  void showHelp();
  // Over `parent`, or over the active window when none is given.
  void showLicenses(Gtk::Window* parent = nullptr);
  std::shared_ptr<void> buildPipeline();
  void connectCameraWriteBack(MainWindow& window);
  OverlayFrame overlayFrame();
  DebugDumpOutcome writeNativeDebugDump(bool remapped);
  MainWindowRuntime::Ports runtimePorts(KeyWindowFocus& unusedFocus);

  Glib::RefPtr<Gtk::Application> application_;
  // The one clock, the main loop's, and the process's single instances, handed to everything below,
  // which they outlive.
  ProcessInstances instances_{time::GLibClock::shared()};
  std::unique_ptr<AppPreferences> preferences_;
  std::unique_ptr<AppModels> models_;
  std::unique_ptr<vts::VTubeStudioClient> vtsClient_;
  std::unique_ptr<vts::VTSMappingManager> vtsMapping_;
  std::unique_ptr<VTubeStudioControl> vts_;
  std::unique_ptr<IFacialMocapUDPSender> ifacial_;
  std::unique_ptr<VMCProtocolSender> vmc_;
  // The settings window's own view of the background image; the stage keeps another over the same keys.
  std::unique_ptr<BackgroundAssetStore> settingsBackgrounds_;
  std::unique_ptr<updates::SoupHttpFetcher> updateFetcher_;
  std::unique_ptr<updates::GtkUpdateUserDriver> updateDialogs_;
  std::unique_ptr<AppUpdaterController> updater_;
  std::unique_ptr<VideoRoutingControl> videoRouting_;
  std::unique_ptr<AppMenuCommands> menuCommands_;
  AppMenuModel menus_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
  std::vector<ScopedConnection> menuConnections_;
  std::vector<gobject::MainLoopSource> signalSources_;
  std::unique_ptr<VTubeStudioTrackingSink> vtsSink_;
  PipelineMounts pipelineMounts_{[this] { return buildPipeline(); }};
  Glib::RefPtr<Gio::SimpleAction> visualizationAction_;
  Glib::RefPtr<Gio::SimpleAction> protocolAction_;
  std::vector<std::pair<Glib::RefPtr<Gio::SimpleAction>, StoredSetting<bool>*>> toggleActions_;
};

}  // namespace kanvel
