#include "shell/MainWindowRuntime.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"

namespace kanvel {

MainWindowRuntime::MainWindowRuntime(Ports ports)
    : ports_(std::move(ports)), lastProtocol_(resolvedProtocol()) {}

MainWindowRuntime::~MainWindowRuntime() {
  weak_.invalidate();  // nothing called back while the runtime winds down
  if (mounted_) disappear();
}

bool MainWindowRuntime::isAvatarStudio() const { return ports_.preferences.outputRouting().avatarStageIsOutput; }

bool MainWindowRuntime::hasUseMode() const { return ports_.preferences.chosenUseMode().has_value(); }

TrackingOutputProtocol MainWindowRuntime::resolvedProtocol() const { return ports_.preferences.outputProtocol(); }

OutputRoute MainWindowRuntime::routeForStoredDestination() const {
  const auto destination = enumFromRaw<AvatarVideoDestination>(ports_.preferences.avatarVideoDestinationRaw.get())
                               .value_or(AvatarVideoDestination::virtualCamera);
  switch (destination) {
    case AvatarVideoDestination::none: return OutputRoute::off;
    case AvatarVideoDestination::virtualCamera: return OutputRoute::virtualCamera;
    case AvatarVideoDestination::ndi: return OutputRoute::ndi;
    case AvatarVideoDestination::syphon: return OutputRoute::syphon;
  }
  return OutputRoute::virtualCamera;
}

void MainWindowRuntime::appear() {
  if (mounted_) return;
  mounted_ = true;
  lastProtocol_ = resolvedProtocol();
  observeSettings();
  mountPipelineOnceAccepted();
  if (ports_.preferences.acceptedPrivateAPIDisclaimer.get() && hasUseMode()) {
    applyRuntimeForCurrentMode();
    if (ports_.runAfterOnboarding) ports_.runAfterOnboarding();
    refreshVirtualCameraStatusIfNeeded();
  } else {
    modeWizardIsFirstRun_ = true;
    showModeWizard = true;
    refreshVirtualCameraStatusIfNeeded();
  }
  // The refresh keyed on the use mode runs once at appearance too.
  refreshVirtualCameraStatusIfNeeded();
  restartSidePanelRemountLoop();
}

void MainWindowRuntime::disappear() {
  if (!mounted_) return;
  mounted_ = false;
  connections_.clear();
  remountTask_.cancel();
  // The outputs stop before the last mount takes the pipeline down.
  if (mount_ && ports_.mounts.count() == 1) {
    stopAllOutputs();
    ports_.video.applyOutputRoute(OutputRoute::off);
  }
  mount_.reset();
}

// The pipeline opens the camera. Linux shows no camera-permission prompt before the first open, so
// the user's acceptance of the disclaimer stands in front of it: until then nothing is captured and
// the stage shows no picture. Accepting (leaving the wizard's first step) mounts it at once.
void MainWindowRuntime::mountPipelineOnceAccepted() {
  if (!mount_ && ports_.preferences.acceptedPrivateAPIDisclaimer.get()) mount_ = ports_.mounts.mount();
}

void MainWindowRuntime::observeSettings() {
  AppPreferences& p = ports_.preferences;
  connections_.push_back(p.acceptedPrivateAPIDisclaimer.signalChanged.connect([this](bool) { mountPipelineOnceAccepted(); }));
  connections_.push_back(p.outputProtocolRaw.signalChanged.connect([this](const std::string&) { protocolChanged(); }));
  connections_.push_back(p.useModeRaw.signalChanged.connect([this](const std::string&) {
    applyRuntimeForCurrentMode();
    refreshVirtualCameraStatusIfNeeded();
  }));
  connections_.push_back(p.modeWizardTick.signalChanged.connect([this](int64_t value) {
    if (value >= 1) modeWizardRequested();
  }));
  connections_.push_back(p.debugDumpTick.signalChanged.connect([this](int64_t value) {
    if (value >= 1) writeDebugDump();
  }));
  connections_.push_back(p.virtualCameraCaptureEnabled.signalChanged.connect([this](bool) { applyAvatarVideoOutput(); }));
  connections_.push_back(p.avatarVideoDestinationRaw.signalChanged.connect([this](const std::string&) { applyAvatarVideoOutput(); }));
  connections_.push_back(p.showBlendshapePanel.signalChanged.connect([this](bool) { restartSidePanelRemountLoop(); }));
}

void MainWindowRuntime::protocolChanged() {
  const TrackingOutputProtocol now = resolvedProtocol();
  if (now == lastProtocol_) return;  // "vts" to "both" resolves to the same protocol
  lastProtocol_ = now;
  if (!isAvatarStudio()) syncOutputClients();
}

void MainWindowRuntime::modeWizardRequested() {
  modeWizardIsFirstRun_ = !hasUseMode();
  showModeWizard = true;
}

void MainWindowRuntime::modeWizardFinished() {
  showModeWizard = false;
  applyRuntimeForCurrentMode();
  if (ports_.runAfterOnboarding) ports_.runAfterOnboarding();
}

void MainWindowRuntime::applyRuntimeForCurrentMode() {
  if (ports_.applyTrackingPreferences) ports_.applyTrackingPreferences();
  if (isAvatarStudio()) {
    stopAllOutputs();
    applyAvatarVideoOutput();
    return;
  }
  syncOutputClients();
  ports_.video.applyOutputRoute(OutputRoute::off);
  if (ports_.preferences.virtualCameraCaptureEnabled.get()) ports_.preferences.virtualCameraCaptureEnabled = false;
}

void MainWindowRuntime::syncOutputClients() {
  const TrackingSenderKind sender = ports_.preferences.outputRouting().sender;
  if (sender == TrackingSenderKind::iFacialMocap) {
    if (!ports_.ifacial.isSending()) ports_.ifacial.start();
  } else if (ports_.ifacial.isSending()) {
    ports_.ifacial.stop();
  }

  const VTubeStudioStatusKind status = ports_.vts.statusKind();
  ports_.vts.setAutoReconnect(sender == TrackingSenderKind::vtubeStudio);
  if (sender == TrackingSenderKind::vtubeStudio) {
    const bool idle = status == VTubeStudioStatusKind::disconnected || status == VTubeStudioStatusKind::error ||
                      status == VTubeStudioStatusKind::retrying;
    if (ports_.vts.preferConnected() && idle) ports_.vts.restoreConnection();
  } else if (status == VTubeStudioStatusKind::authenticated || status == VTubeStudioStatusKind::connecting ||
             status == VTubeStudioStatusKind::waitingForPermission) {
    ports_.vts.closeConnection();  // an error stays visible
  }

  if (sender == TrackingSenderKind::vmc) {
    if (!ports_.vmc.isSending()) ports_.vmc.start();
  } else if (ports_.vmc.isSending()) {
    ports_.vmc.stop();
  }
}

void MainWindowRuntime::stopAllOutputs() {
  ports_.vts.setAutoReconnect(false);
  ports_.vts.closeConnection();
  ports_.ifacial.stop();
  ports_.vmc.stop();
}

void MainWindowRuntime::applyAvatarVideoOutput() {
  if (!isAvatarStudio()) {
    ports_.video.applyOutputRoute(OutputRoute::off);
    return;
  }
  AppPreferences& p = ports_.preferences;
  ports_.video.setMirrorOutput(p.virtualCameraMirror.get());
  const auto destination = enumFromRaw<AvatarVideoDestination>(p.avatarVideoDestinationRaw.get());
  const bool toVirtualCamera = !destination || *destination == AvatarVideoDestination::virtualCamera;
  ports_.video.setCompositeTransparentOntoBlack(p.avatarBackgroundModeRaw.get() == rawValue(AvatarBackgroundMode::transparent) &&
                                                toVirtualCamera);
  // Each call routes on its own once the delay is over, from the settings as they are then, so a
  // quick switch back to Face Link during the delay ends with the route off.
  std::erase_if(routingTasks_, [](const time::Timer& task) { return !task.isActive(); });
  routingTasks_.push_back(ports_.clock.after(time::Seconds(kAvatarRoutingDelaySeconds), [self = weak_.weak()] {
    if (MainWindowRuntime* runtime = self.get())
      runtime->ports_.video.applyOutputRoute(runtime->isAvatarStudio() ? runtime->routeForStoredDestination()
                                                                       : OutputRoute::off);
  }));
}

void MainWindowRuntime::refreshVirtualCameraStatusIfNeeded() {
  if (!isAvatarStudio()) return;
  const auto destination = enumFromRaw<AvatarVideoDestination>(ports_.preferences.avatarVideoDestinationRaw.get());
  const bool toVirtualCamera = !destination || *destination == AvatarVideoDestination::virtualCamera;
  auto thenNDI = [self = weak_.weak()] {
    if (MainWindowRuntime* runtime = self.get()) runtime->ports_.video.refreshNDIAvailability();
  };
  if (toVirtualCamera) {
    ports_.video.refreshStatus(thenNDI);
  } else {
    thenNDI();
  }
}

void MainWindowRuntime::writeDebugDump() {
  AppPreferences& p = ports_.preferences;
  if (isAvatarStudio() && p.visualizationModeRaw.get() != rawValue(VisualizationMode::overlay2D)) return;
  if (!ports_.writeNativeDebugDump) return;
  const DebugDumpOutcome outcome = ports_.writeNativeDebugDump(p.outputRouting().remapsChain);
  if (!outcome.ok) {
    p.lastDebugDumpError = outcome.error;
    p.lastDebugDumpRevealError = std::string();
    return;
  }
  p.lastDebugDumpPath = outcome.folder;
  p.lastDebugDumpError = std::string();
  std::optional<FolderNotShown> notShown = ports_.revealFolder ? ports_.revealFolder(outcome.folder) : std::nullopt;
  // Said once, where the dump was asked for (the settings' row beside the button), not only in the log.
  if (notShown) {
    log::warning("App", "the debug dump is in " + outcome.folder + "; cannot show the folder: " + notShown->systemWords);
  }
  p.lastDebugDumpRevealError = notShown ? debugDumpRevealText(outcome.folder, *notShown) : std::string();
}

void MainWindowRuntime::cameraSelectedDeviceChanged(const std::string& deviceID) {
  AppPreferences& p = ports_.preferences;
  const bool automatic = p.selectionModeRaw.get() == rawValue(CameraSelectionMode::automatic);
  if (automatic || deviceID.empty() || deviceID == p.selectedDeviceID.get()) return;
  p.selectedDeviceID = deviceID;
}

void MainWindowRuntime::cameraSelectionModeChanged(CameraSelectionMode mode) {
  AppPreferences& p = ports_.preferences;
  const auto stored = enumFromRaw<CameraSelectionMode>(p.selectionModeRaw.get()).value_or(CameraSelectionMode::manual);
  if (stored != mode) p.selectionModeRaw = std::string(rawValue(mode));
}

void MainWindowRuntime::cameraResolutionPresetChanged(CaptureResolutionPreset preset) {
  AppPreferences& p = ports_.preferences;
  const auto stored = enumFromRaw<CaptureResolutionPreset>(p.resolutionPresetRaw.get()).value_or(CaptureResolutionPreset::vga);
  if (stored != preset) p.resolutionPresetRaw = std::string(rawValue(preset));
}

void MainWindowRuntime::restartSidePanelRemountLoop() {
  remountTask_.cancel();
  if (mounted_ && ports_.preferences.showBlendshapePanel.get()) scheduleSidePanelRemount();
}

void MainWindowRuntime::scheduleSidePanelRemount() {
  remountTask_ = ports_.clock.after(time::Seconds(kSidePanelRemountSeconds), [self = weak_.weak()] {
    if (MainWindowRuntime* runtime = self.get()) runtime->sidePanelRemountDue();
  });
}

void MainWindowRuntime::sidePanelRemountDue() {
  if (!mounted_ || !ports_.preferences.showBlendshapePanel.get()) return;
  // A rebuild would throw away what the user is typing or an open editor sheet.
  if (!ports_.focus.isEditingText() && !ports_.panelSession.blocksRemount.get()) {
    ports_.focus.resignFirstResponder();
    sidePanelRemountEpoch = sidePanelRemountEpoch.get() + 1;
  }
  scheduleSidePanelRemount();
}

}  // namespace kanvel
