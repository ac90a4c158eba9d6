#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/time/Clock.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "settings/TrackingOutputProtocol.h"
#include "shell/PipelineMounts.h"
#include "shell/RuntimePorts.h"
#include "shell/SidePanelSessionState.h"
#include "stage/DebugDumpReveal.h"

#include <functional>
#include <memory>
#include <optional>
#include <sigc++/connection.h>
#include <string>
#include <vector>

namespace kanvel {

struct DebugDumpOutcome {
  bool ok = false;
  std::string folder;  // on success
  std::string error;   // localized description on failure
  bool operator==(const DebugDumpOutcome&) const = default;
};

// The runtime rules of one main window: which tracking output runs in Face Link, where the avatar
// video goes in Dudadu Zivode, the mode wizard on first run and on request, the debug dump, the
// camera's live choices written back to the settings, and the periodic side-panel rebuild.
// Main thread only. Change reactions fire on a change only, never for the value present at appearance.
class MainWindowRuntime {
 public:
  struct Ports {
    AppPreferences& preferences;
    // The one count of main-window contents on screen: each shown content holds a mount of the pipeline.
    PipelineMounts& mounts;
    SidePanelSessionState& panelSession;
    OutputSenderControl& ifacial;
    OutputSenderControl& vmc;
    VTubeStudioControl& vts;
    VideoRoutingControl& video;
    time::Clock& clock;  // the main loop's timers
    KeyWindowFocus& focus;
    std::function<void()> applyTrackingPreferences;  // the face tracker re-reads its settings
    std::function<void()> runAfterOnboarding;        // crash-reporting opt-in, then the updater
    // Writes the native dump of the newest snapshot; `remapped` asks for the expression-remapped one.
    std::function<DebugDumpOutcome(bool remapped)> writeNativeDebugDump;
    // Shows the folder in the file manager; answers why it could not, or none.
    std::function<std::optional<FolderNotShown>(const std::string& folder)> revealFolder;
  };

  static constexpr double kAvatarRoutingDelaySeconds = 0.4;
  static constexpr double kSidePanelRemountSeconds = 120.0;

  explicit MainWindowRuntime(Ports ports);
  ~MainWindowRuntime();
  MainWindowRuntime(const MainWindowRuntime&) = delete;
  MainWindowRuntime& operator=(const MainWindowRuntime&) = delete;

  void appear();
  void disappear();

  // The wizard sheet: the window presents it while `showModeWizard` is true and clears it on close.
  Observable<bool> showModeWizard{false};
  bool modeWizardIsFirstRun() const { return modeWizardIsFirstRun_; }
  void modeWizardFinished();

  // Identity of the side-panel column; a new value rebuilds it from scratch.
  Observable<int64_t> sidePanelRemountEpoch{0};

  // The camera's live choices.
  void cameraSelectedDeviceChanged(const std::string& deviceID);
  void cameraSelectionModeChanged(CameraSelectionMode mode);
  void cameraResolutionPresetChanged(CaptureResolutionPreset preset);

  void applyRuntimeForCurrentMode();
  void syncOutputClients();
  void stopAllOutputs();
  void applyAvatarVideoOutput();
  void refreshVirtualCameraStatusIfNeeded();

 private:
  bool isAvatarStudio() const;
  bool hasUseMode() const;
  TrackingOutputProtocol resolvedProtocol() const;
  OutputRoute routeForStoredDestination() const;
  void mountPipelineOnceAccepted();
  void observeSettings();
  void protocolChanged();
  void modeWizardRequested();
  void writeDebugDump();
  void restartSidePanelRemountLoop();
  void scheduleSidePanelRemount();
  void sidePanelRemountDue();

  Ports ports_;
  bool mounted_ = false;
  std::shared_ptr<void> mount_;
  bool modeWizardIsFirstRun_ = false;
  TrackingOutputProtocol lastProtocol_;
  std::vector<ScopedConnection> connections_;
  time::Timer remountTask_;
  // One per pending routing: each routes on its own once its delay is over.
  std::vector<time::Timer> routingTasks_;
  WeakFactory<MainWindowRuntime> weak_{this};
};

}  // namespace kanvel
