#include "video/VirtualCameraManager.h"

#include "platform/files/TrustedLibrary.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"
#include "settings/RefusalText.h"
#include "video/FrameConversion.h"

#include <algorithm>
#include <unistd.h>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "VirtualCamera";

std::span<const uint8_t> spanOf(const FrameBytes& bytes) {
  return bytes ? std::span<const uint8_t>(bytes->data(), bytes->size()) : std::span<const uint8_t>();
}

}  // namespace

VirtualCameraManager::VirtualCameraManager(Outputs outputs, Extension extension, time::Clock& clock)
    : outputs_(outputs), extension_(std::move(extension)), clock_(clock) {
  extensionPhase.signalChanged.connect([this](ExtensionPhase) { refreshVisibility(); });
  isSinkRunning.signalChanged.connect([this](bool) { refreshVisibility(); });
  cameraReach.signalChanged.connect([this](const std::optional<CameraReach>&) { refreshVisibility(); });
  serviceAnswer.signalChanged.connect([this](const CameraServiceAnswer&) { refreshVisibility(); });
}

// The running sink's word; while no sink runs, the service's answer when asked, which counts also
// for a service nothing installed (one started by hand).
void VirtualCameraManager::refreshVisibility() {
  if (isSinkRunning.get()) {
    cameraVisibility = visibilityOf(cameraReach.get());
    return;
  }
  const CameraServiceAnswer& answer = serviceAnswer.get();
  if (extensionPhase.get() != ExtensionPhase::installed && !answer.answers()) {
    cameraVisibility = CameraVisibility::unknown;
    return;
  }
  cameraVisibility = visibilityOf(answer.reach);
}

void VirtualCameraManager::probeReach(int probesLeft) {
  reachProbe_.cancel();
  if (isSinkRunning.get() || probing_) return;
  probing_ = true;
  outputs_.sink.probe([self = weak_.weak(), probesLeft](const CameraServiceAnswer& answer) {
    if (VirtualCameraManager* manager = self.get()) manager->probed(answer, probesLeft);
  });
}

void VirtualCameraManager::probed(const CameraServiceAnswer& answer, int probesLeft) {
  probing_ = false;
  if (isSinkRunning.get()) return;  // the running sink's word counts now
  serviceAnswer = answer;
  // A window that shows the answer keeps it true: a PipeWire daemon started later, a service started
  // by hand or stopped, change it while the window is open.
  if (!watchers_.empty()) {
    scheduleProbe(kWatchInterval, probesLeft);
    return;
  }
  // A service that was just started has not bound its socket yet, and one without PipeWire says so
  // only once its publisher gave up: asked once, it left the wizard's last page saying "installed"
  // while the banner, a moment later, said nobody sees the camera.
  const CameraVisibility visibility = cameraVisibility.get();
  const bool undecided = visibility == CameraVisibility::starting ||
                         (extensionPhase.get() == ExtensionPhase::installed && visibility == CameraVisibility::unknown);
  if (!undecided || probesLeft <= 1) return;
  scheduleProbe(kReachProbeInterval, probesLeft - 1);
}

void VirtualCameraManager::scheduleProbe(time::Seconds delay, int probesLeft) {
  reachProbe_ = clock_.after(delay, [self = weak_.weak(), probesLeft] {
    if (VirtualCameraManager* manager = self.get()) manager->probeReach(probesLeft);
  });
}

void VirtualCameraManager::watchService(const void* owner) {
  if (std::find(watchers_.begin(), watchers_.end(), owner) == watchers_.end()) watchers_.push_back(owner);
  probeReach(kReachProbes);
}

void VirtualCameraManager::unwatchService(const void* owner) {
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), owner), watchers_.end());
}

const char* VirtualCameraManager::routeName(OutputRoute route) {
  switch (route) {
    case OutputRoute::off: return "off";
    case OutputRoute::virtualCamera: return "virtualCamera";
    case OutputRoute::ndi: return "ndi";
    case OutputRoute::syphon: return "syphon";
  }
  return "off";
}

void VirtualCameraManager::applyOutputRoute(OutputRoute route) {
  if (route == OutputRoute::off || route != outputRoute.get()) switchOutputsTo(route);
  callCaptureSwitch();
}

// The renderer's capture switch is left alone: the route stays, only its output starts afresh.
void VirtualCameraManager::restartOutputRoute() {
  const OutputRoute route = outputRoute.get();
  if (route == OutputRoute::off) return;
  switchOutputsTo(route);
  callCaptureSwitch();
}

void VirtualCameraManager::switchOutputsTo(OutputRoute route) {
  stopOutputs();
  framesIngested = 0;
  framesIngestedLogged_ = 0;
  outputRoute = route;
  lastError = std::nullopt;
  unreachedService = std::nullopt;
  switch (route) {
    case OutputRoute::off: break;
    case OutputRoute::ndi: startSenderRoute(outputs_.ndi); break;
    case OutputRoute::syphon: startSenderRoute(outputs_.syphon); break;
    case OutputRoute::virtualCamera:
      sinkFailuresInARow_ = 0;
      startSink();
      break;
  }
}

void VirtualCameraManager::stopOutputs() {
  stopSink();
  outputs_.ndi.stop();
  outputs_.syphon.stop();
}

void VirtualCameraManager::startSenderRoute(FrameSenderPort& sender) {
  sender.start(sender.preferredName());
  if (auto error = sender.lastError()) {
    lastError = *error;
    outputRoute = OutputRoute::off;
  }
}

// The next check follows the answer, not the question: a service that takes its whole answer time
// is asked again only after it, never by checks piling up behind it.
void VirtualCameraManager::startSink() {
  outputs_.sink.start([self = weak_.weak()](const SinkStart& started) {
    VirtualCameraManager* manager = self.get();
    // An answer that comes after the route changed belongs to no route.
    if (!manager || manager->outputRoute.get() != OutputRoute::virtualCamera) return;
    manager->sinkStarted(started);
    time::Seconds wait = kSinkCheckInterval;
    if (!started.ok) {
      for (int failures = manager->sinkFailuresInARow_; failures > kQuickSinkRetries && wait < kLongestSinkRetry; --failures) wait *= 2;
    }
    manager->scheduleSinkCheck(std::min(wait, kLongestSinkRetry));
  });
}

// Failures in a row are logged once, and again when what the service did changes: the checks try
// again every second while no service answers.
void VirtualCameraManager::sinkStarted(const SinkStart& started) {
  isSinkRunning = started.ok;
  serviceAnswer = started.answer;
  if (started.ok) {
    unreachedService = std::nullopt;
    sinkFailuresInARow_ = 0;
    loggedSinkFailure_.reset();
    cameraReach = outputs_.sink.reach();
    log::info(kLogCategory, "sink started" + (cameraReach.get() ? "; the service says: " + cameraReach.get()->serviceStatus : ""));
    return;
  }
  unreachedService = started.answer;
  if (sinkFailuresInARow_++ == 0 || started.answer != loggedSinkFailure_) logSinkFailure(started.answer);
}

// No service answering is how the route waits for one that is not installed yet or still starting,
// as at every start of the application: information. A service that answers and refuses, or holds
// the socket and does not work as the service, is a fault.
void VirtualCameraManager::logSinkFailure(const CameraServiceAnswer& answer) {
  loggedSinkFailure_ = answer;
  switch (answer.reply) {
    case ServiceReply::absent:
      log::info(kLogCategory,
                "sink waiting: no camera service answers yet (not installed, or still starting); the avatar reaches "
                "\"kanvel Camera\" as soon as one does. If it stays so, install the camera service in the settings' "
                "Virtual Camera tab");
      return;
    case ServiceReply::refused: log::error(kLogCategory, "sink start failed: " + answer.refusal); return;
    default: log::error(kLogCategory, std::string("sink start failed: the camera service's socket is held, but ") + logText(answer.reply)); return;
  }
}

void VirtualCameraManager::stopSink() {
  sinkCheck_.cancel();
  outputs_.sink.stop();
  isSinkRunning = false;
  cameraReach = std::nullopt;
  log::info(kLogCategory, "sink stopped");
}

void VirtualCameraManager::scheduleSinkCheck(time::Seconds delay) {
  sinkCheck_ = clock_.after(delay, [self = weak_.weak()] {
    if (VirtualCameraManager* manager = self.get()) manager->checkSink();
  });
}

void VirtualCameraManager::checkSink() {
  if (outputRoute.get() != OutputRoute::virtualCamera) return;
  if (outputs_.sink.isStreaming()) {
    if (!isSinkRunning.get()) isSinkRunning = true;
    noteReach(outputs_.sink.reach());
    scheduleSinkCheck(kSinkCheckInterval);
    return;
  }
  if (isSinkRunning.get()) {
    log::error(kLogCategory, "sink lost: the camera service went away");
    outputs_.sink.stop();
    isSinkRunning = false;
    cameraReach = std::nullopt;
    sinkFailuresInARow_ = 0;
  }
  startSink();
}

// The service's status changes while it runs (a PipeWire daemon starts, a publisher ends): each
// change is logged once, in the service's own words.
void VirtualCameraManager::noteReach(std::optional<CameraReach> reach) {
  if (reach == cameraReach.get()) return;
  if (reach) log::info(kLogCategory, "the camera service says: " + reach->serviceStatus);
  cameraReach = std::move(reach);
}

void VirtualCameraManager::retrySinkSoon() {
  if (outputRoute.get() != OutputRoute::virtualCamera || outputs_.sink.isStreaming()) return;
  sinkFailuresInARow_ = std::min(sinkFailuresInARow_, 1);
  scheduleSinkCheck(kSinkCheckInterval);
}

void VirtualCameraManager::bindCaptureControl(const void* owner, CaptureSwitch captureSwitch) {
  captureBindOwner_ = owner;
  captureEnabledBinding_ = std::move(captureSwitch);
  callCaptureSwitch();
}

void VirtualCameraManager::unbindCaptureControl(const void* owner) {
  if (captureBindOwner_ == nullptr || captureBindOwner_ != owner) return;
  captureBindOwner_ = nullptr;
  captureEnabledBinding_ = nullptr;
}

void VirtualCameraManager::callCaptureSwitch() {
  if (!captureEnabledBinding_) return;
  // A copy: the switch may rebind or unbind while it runs.
  auto captureSwitch = captureEnabledBinding_;
  captureSwitch(outputRoute.get() != OutputRoute::off, kCaptureFramesPerSecond, kCaptureWidth, kCaptureHeight);
}

void VirtualCameraManager::ingestRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical) {
  switch (outputRoute.get()) {
    case OutputRoute::off: return;
    case OutputRoute::ndi:
      if (outputs_.ndi.sendRGBA(bytes, width, height, flipVertical, mirrorOutput.get())) noteFrameIngested();
      return;
    case OutputRoute::syphon:
      if (outputs_.syphon.sendRGBA(bytes, width, height, flipVertical, mirrorOutput.get())) noteFrameIngested();
      return;
    case OutputRoute::virtualCamera: {
      if (!outputs_.sink.readyForFrame()) return;
      const auto frame = compositeTransparentOntoBlack ? compositeRGBAOntoBlack(spanOf(bytes), width, height, compositeScratch_)
                                                       : spanOf(bytes);
      if (outputs_.sink.enqueueRGBA(frame, width, height, mirrorOutput.get(), flipVertical)) noteFrameIngested();
      return;
    }
  }
}

void VirtualCameraManager::ingestJPEG(const FrameBytes& bytes) {
  if (outputRoute.get() != OutputRoute::virtualCamera) return;
  if (!outputs_.sink.readyForFrame()) return;
  if (outputs_.sink.enqueueJPEG(spanOf(bytes), mirrorOutput.get())) noteFrameIngested();
}

void VirtualCameraManager::refreshStatus(Done done) {
  extension_.installer.status([self = weak_.weak(), done = std::move(done)](const CameraExtensionStatus& status) {
    VirtualCameraManager* manager = self.get();
    if (!manager) return;
    manager->applyStatus(status);
    if (done) done();
  });
}

// The sink flag follows a "not installed" answer only while the sink is not connected: a service
// started by hand is not registered, yet the camera gets its frames.
void VirtualCameraManager::applyStatus(const CameraExtensionStatus& status) {
  if (status.isAwaitingApproval) {
    extensionPhase = ExtensionPhase::awaitingApproval;
  } else if (status.isInstalled) {
    extensionPhase = ExtensionPhase::installed;
    if (status.isUninstallPending && !lastError.get()) lastError = L10n::t("settings.vcam.needs_reboot");
    retrySinkSoon();
  } else if (status.isUninstallPending) {
    extensionPhase = ExtensionPhase::needsReboot;
    lastError = L10n::t("settings.vcam.needs_reboot");
    if (!outputs_.sink.isStreaming()) isSinkRunning = false;
  } else {
    extensionPhase = ExtensionPhase::notInstalled;
    if (!outputs_.sink.isStreaming()) isSinkRunning = false;
  }
  // Without a sink nobody hears the service: it is asked who sees its camera. Also when nothing is
  // installed, since a service started by hand answers all the same.
  probeReach(kReachProbes);
}

// The service runs as this user: it is started only from a file that passes the rule of every library
// the application loads, and a refusal names the file, why, and the command that allows it.
std::optional<std::string> VirtualCameraManager::extensionRefusal() const {
  const files::LibraryCheck check = files::checkProgramFile(extension_.executable);
  if (check.ok()) return std::nullopt;
  if (check.refusal == files::LibraryRefusal::missing) return L10n::t("settings.vcam.must_be_in_applications");
  files::logOnce(kLogCategory, "camera service refused, " + extension_.executable.string() + ": " + files::describe(check));
  return refusalParagraph({extension_.executable, check});
}

void VirtualCameraManager::turnVirtualCameraOff() {
  if (outputRoute.get() == OutputRoute::virtualCamera) applyOutputRoute(OutputRoute::off);
}

void VirtualCameraManager::install(bool promptRestart, Done done) {
  lastError = std::nullopt;
  if (auto refused = extensionRefusal()) {
    lastError = std::move(*refused);
    refreshStatus(std::move(done));
    return;
  }
  refreshStatus([self = weak_.weak(), promptRestart, done = std::move(done)]() mutable {
    VirtualCameraManager* manager = self.get();
    if (!manager) return;
    switch (manager->extensionPhase.get()) {
      case ExtensionPhase::needsReboot:
        manager->lastError = L10n::t("settings.vcam.needs_reboot");
        manager->presentRestartIfNeeded();
        break;
      case ExtensionPhase::installed:
        if (promptRestart) manager->presentRestartIfNeeded();
        break;
      case ExtensionPhase::unknown:
      case ExtensionPhase::notInstalled:
      case ExtensionPhase::awaitingApproval:
        log::info(kLogCategory, "install: submitting activation request");
        manager->submitActivation(promptRestart, std::move(done));
        return;
    }
    if (done) done();
  });
}

void VirtualCameraManager::submitActivation(bool promptRestart, Done done) {
  extension_.installer.install([self = weak_.weak(), promptRestart,
                                done = std::move(done)](const Result<void, CameraExtensionError>& result) mutable {
    VirtualCameraManager* manager = self.get();
    if (!manager) return;
    if (!result.ok()) {
      manager->lastError = localizedInstallError(result.error());
      log::error(kLogCategory, "install failed: " + result.error().message);
      manager->refreshStatus(std::move(done));
      return;
    }
    manager->refreshStatus([self, promptRestart, done = std::move(done)] {
      VirtualCameraManager* manager = self.get();
      if (!manager) return;
      const ExtensionPhase phase = manager->extensionPhase.get();
      if (promptRestart && (phase == ExtensionPhase::installed || phase == ExtensionPhase::awaitingApproval)) {
        manager->presentRestartIfNeeded();
      }
      if (done) done();
    });
  });
}

void VirtualCameraManager::reinstall(Done done) {
  lastError = std::nullopt;
  turnVirtualCameraOff();
  if (auto refused = extensionRefusal()) {
    lastError = std::move(*refused);
    refreshStatus(std::move(done));
    return;
  }
  // A failed removal (the time limit included) still leaves a replaceable copy, or none.
  extension_.installer.uninstall([self = weak_.weak(), done = std::move(done)](const Result<void, CameraExtensionError>&) mutable {
    if (VirtualCameraManager* manager = self.get()) manager->reactivate(std::move(done));
  });
}

void VirtualCameraManager::reactivate(Done done) {
  extension_.installer.install([self = weak_.weak(), done = std::move(done)](const Result<void, CameraExtensionError>& result) mutable {
    VirtualCameraManager* manager = self.get();
    if (!manager) return;
    if (!result.ok()) {
      manager->lastError = localizedInstallError(result.error());
      manager->refreshStatus(std::move(done));
      return;
    }
    manager->refreshStatus([self, done = std::move(done)] {
      VirtualCameraManager* manager = self.get();
      if (!manager) return;
      manager->presentRestartIfNeeded();
      if (done) done();
    });
  });
}

void VirtualCameraManager::uninstall(Done done) {
  lastError = std::nullopt;
  turnVirtualCameraOff();
  extension_.installer.uninstall([self = weak_.weak(), done = std::move(done)](const Result<void, CameraExtensionError>& result) mutable {
    VirtualCameraManager* manager = self.get();
    if (!manager) return;
    if (!result.ok()) manager->lastError = result.error().message;
    manager->refreshStatus(std::move(done));
  });
}

void VirtualCameraManager::ensureReadyForAvatarStudio(bool installIfNeeded, bool openSettingsIfAwaiting,
                                                      std::function<void(ExtensionPhase)> done) {
  refreshStatus([self = weak_.weak(), installIfNeeded, openSettingsIfAwaiting, done = std::move(done)]() mutable {
    VirtualCameraManager* manager = self.get();
    if (!manager) return;
    auto finish = [self, done = std::move(done)] {
      VirtualCameraManager* manager = self.get();
      if (manager && done) done(manager->extensionPhase.get());
    };
    switch (manager->extensionPhase.get()) {
      case ExtensionPhase::unknown:
      case ExtensionPhase::notInstalled:
        if (installIfNeeded) {
          manager->install(true, std::move(finish));
          return;
        }
        break;
      case ExtensionPhase::awaitingApproval:
        if (openSettingsIfAwaiting && manager->openExtensionSettings_) manager->openExtensionSettings_();
        break;
      case ExtensionPhase::installed: break;
      case ExtensionPhase::needsReboot:
        if (installIfNeeded) manager->presentRestartIfNeeded();
        break;
    }
    finish();
  });
}

// An install or reinstall leaves nothing for a restart to finish here, so the prompt that follows
// them on other systems would only say something false; a pending removal still gets it.
void VirtualCameraManager::presentRestartIfNeeded() {
  if (restartPrompt_ && restartPending()) restartPrompt_();
}

std::string VirtualCameraManager::localizedInstallError(const CameraExtensionError& error) {
  // ASCII only: the process locale must not change which messages match.
  const std::string lower = text::asciiLowercased(error.message);
  if (lower.find("application") != std::string::npos) return L10n::t("settings.vcam.must_be_in_applications");
  return error.message;
}

std::span<const uint8_t> VirtualCameraManager::compositeRGBAOntoBlack(std::span<const uint8_t> bytes, int64_t width,
                                                                       int64_t height, std::vector<uint8_t>& scratch) {
  const auto needed = rgbaByteCount(width, height);
  if (!needed || bytes.size() < *needed) return bytes;
  scratch.resize(bytes.size());
  frame_conversion::flattenOntoBlack(bytes.data(), scratch.data(), width * height);
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(*needed), bytes.end(), scratch.begin() + static_cast<std::ptrdiff_t>(*needed));
  return scratch;
}

void VirtualCameraManager::noteFrameIngested() {
  const int64_t n = framesIngested.get() + 1;
  framesIngested = n;
  // The first frames show that video flows; the steady count after them is for debugging only.
  if (n <= 3 || n - framesIngestedLogged_ >= 24) {
    framesIngestedLogged_ = n;
    log::write(n <= 3 ? log::Level::info : log::Level::debug, kLogCategory,
               "ingested frame #" + text::decimal(n) + " route=" + routeName(outputRoute.get()));
  }
}

}  // namespace kanvel
