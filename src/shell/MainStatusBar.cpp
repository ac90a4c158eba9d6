/*
 * Reads settings, camera and outputs into one StatusBarInputs value, draws it through
 * presentStatusBar, and turns clicks on the bar into calls on those same models. Change signals
 * lead to refresh(), which rebuilds the fixed items from scratch; a ticker leads to refreshLive(),
 * which polls the tracking snapshot and the rates. The models are held by reference, so they must
 * outlive the bar.
 */
#include "shell/MainStatusBar.h"
#include "shell/VTubeStudioStatus.h"
#include "tracking/facetracker/FaceModelFailureText.h"

namespace kanvel {
namespace {

// Runs while the base class is still being built, so it works from its arguments and not from
// members. The lambdas keep a reference to the preferences but their own copies of openSettings.
StatusBarWidget::Actions actionsFor(AppPreferences& preferences, std::function<void()> openSettings,
                                    std::function<void(ProtocolAction)> protocol) {
  StatusBarWidget::Actions actions;
  actions.changeMode = [&preferences] { preferences.requestModeWizard(); };
  actions.openSettings = openSettings;
  actions.openSettingsAt = [&preferences, openSettings](SettingsTab tab) {
    // The tab and the tick are set before the window opens, so it can find the request. The tick
    // moves even when the same tab is asked for twice in a row.
    preferences.preferredSettingsTab = tab;
    preferences.settingsTabRequestTick.increment();
    if (openSettings) openSettings();
  };
  actions.protocol = std::move(protocol);
  return actions;
}

}  // namespace

// The base is initialized before m_, hence models.preferences and not m_.preferences. The protocol
// lambda captures this at that early point and act() uses m_, so it must not be called until
// construction is done.
MainStatusBar::MainStatusBar(Models models, std::function<void()> openSettings)
    : StatusBarWidget(actionsFor(models.preferences, std::move(openSettings), [this](ProtocolAction a) { act(a); })),
      m_(models) {
  // Accepts whatever arguments a signal carries and ignores them, because refresh() reads the
  // whole state again.
  auto refreshOnChange = [this](auto&&...) { refresh(); };
  AppPreferences& p = m_.preferences;
  for (auto* setting : {&p.useModeRaw, &p.visualizationModeRaw, &p.outputProtocolRaw, &p.avatarVideoDestinationRaw}) {
    connections_.push_back(setting->signalChanged.connect(refreshOnChange));
  }
  CameraCapture& camera = m_.model.camera();
  connections_.push_back(camera.selectedDeviceName.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera.activeWidth.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera.activeHeight.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera.selectionMode.signalChanged.connect(refreshOnChange));
  connections_.push_back(camera.statusMessage.signalChanged.connect(refreshOnChange));
  connections_.push_back(m_.vts.signalStatusChanged().connect(refreshOnChange));
  connections_.push_back(m_.vts.signalPreferConnectedChanged().connect(refreshOnChange));
  connections_.push_back(m_.vts.signalHostChanged().connect(refreshOnChange));
  connections_.push_back(m_.vts.signalPortChanged().connect(refreshOnChange));
  connections_.push_back(m_.ifacial.signalChanged.connect(refreshOnChange));
  connections_.push_back(m_.vmc.signalChanged.connect(refreshOnChange));
  connections_.push_back(m_.model.engineFailed.signalChanged.connect(refreshOnChange));
  // Signals report changes alone, so the starting state has to be drawn by hand, the live part
  // included.
  refresh();
  refreshLive();
  ticker_ = std::make_unique<TimelineTicker>(m_.clock, kLivePeriodSeconds, [this] { refreshLive(); });
}

MainStatusBar::~MainStatusBar() {
  // The ticker and the connections call back into this object, so both end before the members and
  // the base they use are destroyed.
  ticker_.reset();
  connections_.clear();
}

StatusBarInputs MainStatusBar::inputs() const {
  const AppPreferences& p = m_.preferences;
  CameraCapture& camera = m_.model.camera();
  StatusBarInputs in;
  in.useModeRaw = p.useModeRaw.get();
  in.visualizationModeRaw = p.visualizationModeRaw.get();
  in.outputProtocolRaw = p.outputProtocolRaw.get();
  in.avatarDestinationRaw = p.avatarVideoDestinationRaw.get();
  in.cameraDeviceName = camera.selectedDeviceName.get();
  for (const CameraDeviceInfo& device : camera.availableDevices.get()) {
    // A listed device replaces the stored name with its display name; with the selected device
    // absent from the list, the stored name stays.
    if (device.uniqueID == camera.selectedDeviceID.get()) in.cameraDeviceName = device.displayName();
  }
  in.cameraWidth = camera.activeWidth.get();
  in.cameraHeight = camera.activeHeight.get();
  in.cameraSelectionManual = camera.selectionMode.get() == CameraSelectionMode::manual;
  in.cameraStatusMessage = camera.statusMessage.get();
  in.vtsStatus = statusKindOf(m_.vts.status());
  in.vtsPreferConnected = m_.vts.preferConnected();
  in.vtsEndpoint = m_.vts.endpointLabel();
  // With no retry scheduled this becomes 0.
  in.vtsRetryIn = m_.vts.status().retryIn.value_or(0);
  in.ifacialSending = m_.ifacial.isSending();
  in.ifacialEndpoint = m_.ifacial.endpointLabel();
  in.vmcSending = m_.vmc.isSending();
  in.vmcEndpoint = m_.vmc.endpointLabel();
  in.faceEngineOff = m_.model.engineFailed.get();
  return in;
}

void MainStatusBar::refresh() {
  show(presentStatusBar(inputs()));
  const auto& status = m_.vts.status();
  // In every state but authenticated the empty string clears the note left by an earlier
  // connection.
  setOutputNote(status.kind == vts::VTubeStudioClient::Status::Kind::authenticated ? status.details() : std::string());
}

void MainStatusBar::refreshLive() {
  // One snapshot serves both the summary and the frame rate, so the two describe the same moment.
  const TrackingSnapshot snapshot = m_.meterStore.latest();
  const TrackingModelFlags flags{m_.model.bridgeReady.get(), m_.model.isEstimatingIntrinsics.get(), m_.model.camera().isRunning.get(),
                                 !m_.preferences.acceptedPrivateAPIDisclaimer.get()};
  const AppPreferences& p = m_.preferences;
  // Both conditions count: "avatarStudio" with hand tracking switched off gives false.
  const bool handsRun = p.useModeRaw.get() == "avatarStudio" && p.handTrackingEnabled.get();
  const bool renders = shown() && shown()->showsVrmRenderFps;
  const auto& modelFailure = m_.model.engineModelFailure.get();
  showLive(presentTrackingSummary(snapshot, flags, m_.model.faceEngineRefusal(),
                                  modelFailure ? faceModelUnusableDetail(*modelFailure) : std::string()),
           presentFpsMeter({snapshot.fps, m_.model.handSnapshot.get().fps, renders ? m_.model.vrmRenderFps.get() : 0.0, handsRun,
                            renders, m_.model.handTrackingStatusText()}));
}

// Draws nothing itself: the outputs' change signals bring the new state back through refresh().
void MainStatusBar::act(ProtocolAction action) {
  switch (action) {
    case ProtocolAction::none: break;
    case ProtocolAction::connectVTS: m_.vts.connect(); break;
    case ProtocolAction::disconnectVTS: m_.vts.disconnect(); break;
    // The senders' state is read again at the click, not taken from the drawn title.
    case ProtocolAction::toggleIFacialMocap: m_.ifacial.isSending() ? m_.ifacial.stop() : m_.ifacial.start(); break;
    case ProtocolAction::toggleVMC: m_.vmc.isSending() ? m_.vmc.stop() : m_.vmc.start(); break;
  }
}

}  // namespace kanvel
