#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/time/Clock.h"
#include "settings/Observable.h"
#include "video/CameraExtensionInstallerPort.h"
#include "video/CameraReach.h"
#include "video/FrameBytes.h"
#include "video/FrameSenderPort.h"
#include "video/FrameSinkPort.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kanvel {

// The single switch between the avatar renderer and the video outputs: every rendered frame goes to
// exactly one of the virtual-camera sink, the NDI sender, the frame-sharing server, or nowhere. It
// also drives the renderer's capture switch, and installs, replaces and removes the camera
// extension, keeping its phase. One instance for the process; main thread only.
//
// Restarting the computer is never done for the user: a removal the system finishes only at the
// next boot shows as `needsReboot`, and the restart prompt only explains it. An activation here
// takes effect at once (the camera service starts as a process of the user's session), so the
// prompt is shown only while such a restart is pending, never after an install.
//
// While the route is the virtual camera, the manager keeps the sink connected: a start that finds
// no camera service is tried again every second (less often after ten failures in a row), and a
// sink whose service went away (stopped, or replaced by an install) connects to the new one, so
// the avatar reaches the camera as soon as the service answers, without the user doing anything.
class VirtualCameraManager {
 public:
  enum class OutputRoute { off, virtualCamera, ndi, syphon };
  enum class ExtensionPhase { unknown, notInstalled, awaitingApproval, installed, needsReboot };

  // (enabled, maximum frames per second, width, height)
  using CaptureSwitch = std::function<void(bool, int64_t, int64_t, int64_t)>;

  struct Outputs {
    FrameSinkPort& sink;
    FrameSenderPort& ndi;
    FrameSenderPort& syphon;
  };

  struct Extension {
    CameraExtensionInstallerPort& installer;
    // Install and reinstall submit nothing unless this file exists: the extension is started from
    // the application's own folder, so an application copied away from its installation prefix
    // (or its build tree) has no extension to start.
    std::filesystem::path executable;
  };

  using Done = std::function<void()>;

  // `clock` paces the sink's reconnection attempts.
  VirtualCameraManager(Outputs outputs, Extension extension, time::Clock& clock);
  VirtualCameraManager(const VirtualCameraManager&) = delete;
  VirtualCameraManager& operator=(const VirtualCameraManager&) = delete;

  Observable<ExtensionPhase> extensionPhase{ExtensionPhase::unknown};
  Observable<OutputRoute> outputRoute{OutputRoute::off};
  Observable<bool> isSinkRunning{false};
  // While the sink runs: which readers the camera service makes "kanvel Camera" reach, read again
  // at each sink check (once a second); none while the sink does not run or before the service said.
  Observable<std::optional<CameraReach>> cameraReach;
  // Whether other applications see "kanvel Camera", from the running sink's reach or, while no sink
  // runs, from asking the service. Every window reads this one answer.
  Observable<CameraVisibility> cameraVisibility{CameraVisibility::unknown};
  // What the camera service did when last asked (by a sink start or a probe): a service started by
  // hand answers though nothing is installed, and a program holding its socket may answer nothing.
  Observable<CameraServiceAnswer> serviceAnswer;
  // While the virtual-camera route cannot connect its sink: what the service did instead. A value,
  // not a text, so that every window words it in the language it shows at the time.
  Observable<std::optional<CameraServiceAnswer>> unreachedService;
  Observable<std::optional<std::string>> lastError;
  Observable<int64_t> framesIngested{0};
  Observable<bool> mirrorOutput{false};
  // RGBA frames for the virtual camera are flattened over opaque black first.
  bool compositeTransparentOntoBlack = false;

  void applyOutputRoute(OutputRoute route);
  // Stops the current route's output and starts it again, so that a sender already running takes a
  // name changed since its start; with the route off, nothing happens.
  void restartOutputRoute();

  // `owner` only identifies the binder; it is never dereferenced or kept alive.
  void bindCaptureControl(const void* owner, CaptureSwitch captureSwitch);
  void unbindCaptureControl(const void* owner);

  // Straight-alpha RGBA rows of width × 4 bytes; flipVertical: the rows arrive bottom-up.
  void ingestRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical);
  // A complete JPEG file; only the virtual camera takes these.
  void ingestJPEG(const FrameBytes& bytes);

  // Each of these ends with a refresh; `done` runs once that refresh has been applied.
  void refreshStatus(Done done = {});
  void install(bool promptRestart, Done done = {});
  // Turns the virtual-camera route off first; a failed removal does not stop the new activation.
  void reinstall(Done done = {});
  // Turns the virtual-camera route off first.
  void uninstall(Done done = {});
  void ensureReadyForAvatarStudio(bool installIfNeeded, bool openSettingsIfAwaiting,
                                  std::function<void(ExtensionPhase)> done = {});

  // The restart prompt and the extension settings are the shell's to show; unbound, they do nothing.
  // The last binder holds them; an owner's unbind clears only its own, so closing one of several
  // windows does not silence the one that bound them.
  void bindRestartPrompt(std::function<void()> prompt, const void* owner = nullptr) {
    restartPrompt_ = std::move(prompt);
    promptOwner_ = owner;
  }
  void bindExtensionSettingsOpener(std::function<void()> opener, const void* owner = nullptr) {
    openExtensionSettings_ = std::move(opener);
    openerOwner_ = owner;
  }
  void unbindPrompts(const void* owner) {
    if (promptOwner_ == owner) restartPrompt_ = nullptr, promptOwner_ = nullptr;
    if (openerOwner_ == owner) openExtensionSettings_ = nullptr, openerOwner_ = nullptr;
  }
  void presentRestartIfNeeded();
  void openExtensionSettings() {
    if (openExtensionSettings_) openExtensionSettings_();
  }

  static std::string localizedInstallError(const CameraExtensionError& error);
  // The virtual-camera route has no sink connected to a service (what it did is `unreachedService`).
  bool serviceUnreachable() const { return unreachedService.get().has_value(); }
  // The service runs, installed or not: it described "kanvel Camera", or the sink streams to it.
  bool serviceRuns() const { return isSinkRunning.get() || serviceAnswer.get().answers(); }
  // Which readers the service reaches: the running sink's word, else what the service said when asked.
  std::optional<CameraReach> currentReach() const {
    return isSinkRunning.get() ? cameraReach.get() : serviceAnswer.get().reach;
  }

  // While a window that shows what the service can do is open, it is asked again and again (a
  // PipeWire daemon may start, a service be started by hand); the owner only identifies the window.
  void watchService(const void* owner);
  void unwatchService(const void* owner);

  // `bytes` flattened over black into `scratch` (resized to fit, so one buffer serves frame after
  // frame), the bytes after the frame copied as they are; or `bytes` itself when it is shorter than
  // width × height × 4 or the size is invalid. The caller's bytes are never changed.
  static std::span<const uint8_t> compositeRGBAOntoBlack(std::span<const uint8_t> bytes, int64_t width, int64_t height,
                                                         std::vector<uint8_t>& scratch);

  static const char* routeName(OutputRoute route);

  // How often a virtual-camera route checks its sink and, while it finds no service, tries again;
  // after kQuickSinkRetries failures in a row the wait doubles, up to kLongestSinkRetry, so that a
  // program that holds the service's socket without answering is not asked every second forever.
  static constexpr time::Seconds kSinkCheckInterval{1.0};
  static constexpr int kQuickSinkRetries = 10;
  static constexpr time::Seconds kLongestSinkRetry{16.0};

  // While the service has not answered yet, or says its PipeWire node is on the way, and no sink
  // hears it, it is asked again this often, this many times.
  static constexpr time::Seconds kReachProbeInterval{1.0};
  static constexpr int kReachProbes = 15;
  // How often a watched service is asked, whatever it said last.
  static constexpr time::Seconds kWatchInterval{2.0};

  static constexpr int64_t kCaptureFramesPerSecond = 30;
  static constexpr int64_t kCaptureWidth = 1920;
  static constexpr int64_t kCaptureHeight = 1080;

 private:
  void switchOutputsTo(OutputRoute route);
  void stopOutputs();
  void startSenderRoute(FrameSenderPort& sender);
  // The start's answer is applied, and the next check scheduled, once it comes; a route change
  // before it drops it.
  void startSink();
  void sinkStarted(const SinkStart& started);
  void logSinkFailure(const CameraServiceAnswer& answer);
  void stopSink();
  void scheduleSinkCheck(time::Seconds delay);
  void checkSink();
  void noteReach(std::optional<CameraReach> reach);
  void probeReach(int probesLeft);
  void probed(const CameraServiceAnswer& answer, int probesLeft);
  void scheduleProbe(time::Seconds delay, int probesLeft);
  void refreshVisibility();
  // The service was just installed or found installed: a sink still waiting for it tries again soon.
  void retrySinkSoon();
  bool restartPending() const { return extensionPhase.get() == ExtensionPhase::needsReboot; }
  void callCaptureSwitch();
  void noteFrameIngested();
  void applyStatus(const CameraExtensionStatus& status);
  std::optional<std::string> extensionRefusal() const;
  void turnVirtualCameraOff();
  void submitActivation(bool promptRestart, Done done);
  void reactivate(Done done);

  Outputs outputs_;
  Extension extension_;
  time::Clock& clock_;
  time::Timer sinkCheck_;
  time::Timer reachProbe_;
  bool probing_ = false;  // a probe's answer is awaited
  std::vector<const void*> watchers_;
  int sinkFailuresInARow_ = 0;
  std::optional<CameraServiceAnswer> loggedSinkFailure_;  // the last failure logged
  std::function<void()> restartPrompt_;
  std::function<void()> openExtensionSettings_;
  const void* promptOwner_ = nullptr;
  const void* openerOwner_ = nullptr;
  CaptureSwitch captureEnabledBinding_;
  const void* captureBindOwner_ = nullptr;
  int64_t framesIngestedLogged_ = 0;
  // The sink has copied a frame into its own buffer before its enqueue returns, so the flattened
  // copy of one frame may be overwritten by the next.
  std::vector<uint8_t> compositeScratch_;
  WeakFactory<VirtualCameraManager> weak_{this};
};

}  // namespace kanvel
