/*
 * Captures camera frames, from the choice of a device to the delivery of each picture. Callers
 * change pending values on the main thread; a copy of them travels to the session queue, where the
 * whole session is rebuilt, and the outcome is posted back to the main thread as published
 * properties. Frames take another path: the session's callback brings them to the mailbox first
 * and then to the frame handler. One counter numbers the requests, so that a configuration can
 * tell that a newer one is waiting, and another numbers the configurations, so that late frames of
 * an earlier one are dropped.
 */
#include "tracking/camera/CameraCapture.h"

#include "platform/dispatch/MainThread.h"
#include "platform/log/Log.h"
#include "settings/AppPreferences.h"
#include "tracking/camera/CaptureFormatChoice.h"
#include "tracking/records/PlatformExceptionCatcher.h"

namespace kanvel {

using platform::MediaTime;
using platform::PixelBuffer;
using platform::capture::CaptureDevice;
using platform::capture::CaptureFormat;
using platform::capture::DeviceBus;
using platform::capture::DevicePosition;
using platform::capture::InputResult;
namespace MainThread = platform::MainThread;

namespace {

constexpr const char* kLogCategory = "camera";

std::string runningStatus(const std::string& name, int width, int height) {
  // U+00B7 MIDDLE DOT between spaces, U+00D7 MULTIPLICATION SIGN; integers never take a locale.
  return "Camera \u00B7 " + name + " \u00B7 " + std::to_string(width) + "\u00D7" + std::to_string(height);
}

// The fallback also stands in for an error whose description is empty, so a log line does not end
// in nothing.
std::string describe(const std::optional<PlatformError>& error, const char* fallback) {
  if (!error || error->localizedDescription.empty()) return fallback;
  return error->localizedDescription;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void CameraFrameMailbox::store(std::shared_ptr<PixelBuffer> frame) {
  // Frame and number change under one lock, but latest() and sequence() each take it separately,
  // so a new frame can arrive between the two calls.
  std::lock_guard lock(mutex_);
  latest_ = std::move(frame);
  ++sequence_;
}

std::shared_ptr<PixelBuffer> CameraFrameMailbox::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

uint64_t CameraFrameMailbox::sequence() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

// The sequence number stays as it is: a reader that compares numbers never sees it go back, and
// the next frame still counts as new.
void CameraFrameMailbox::clear() {
  std::lock_guard lock(mutex_);
  latest_.reset();
}

// The watch holds this object by a plain pointer, so it must not outlive it. onChange is assigned
// after construction; a change reported before then is dropped.
SystemPreferredCameraObserver::SystemPreferredCameraObserver(platform::capture::CaptureBackend& backend)
    : backend_(backend) {
  registration_ = backend_.watchSystemPreferredCamera([this] {
    if (!onChange) return;
    onChange(backend_.systemPreferredCamera());
  });
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<CameraCapture> CameraCapture::create(std::shared_ptr<platform::capture::CaptureBackend> backend) {
  // The object has to be owned by a shared_ptr, because its tasks and callbacks are built on
  // shared_from_this() and weak_from_this().
  return std::shared_ptr<CameraCapture>(new CameraCapture(std::move(backend)));
}

// The session is made from backend_ and sessionQueue_, so both must be declared before session_:
// members are initialized in the order of their declaration.
CameraCapture::CameraCapture(std::shared_ptr<platform::capture::CaptureBackend> backend)
    : backend_(std::move(backend)), session_(backend_->makeSession(sessionQueue_)) {}

// The observers go first, so they no longer ask for work, and the session goes while the queue it
// was made with still exists; members are destroyed only after this body.
CameraCapture::~CameraCapture() {
  teardownObservers();
  session_.reset();
}

CameraDeviceInfo CameraCapture::deviceInfo(const CaptureDevice& device) {
  CameraDeviceInfo info;
  info.uniqueID = device.uniqueID;
  info.localizedName = device.localizedName;
  info.isContinuity = device.isContinuityCamera;
  // The order decides: a sample is a sample whatever its other flags say, and a device on a bus
  // other than the platform's ends up as usb.
  if (device.isSample) info.kind = CameraDeviceKind::sampleClip;
  else if (device.isContinuityCamera) info.kind = CameraDeviceKind::continuity;
  else if (device.bus == DeviceBus::platform) info.kind = CameraDeviceKind::builtIn;
  else info.kind = CameraDeviceKind::usb;
  return info;
}

bool CameraCapture::isOwnVirtualCamera(const CaptureDevice& device) {
  // The exact name only: an identifier merely containing "kanvel" can belong to someone's real camera.
  return device.localizedName == kVirtualCameraName;
}

// --- device side -----------------------------------------------------------------------------

std::vector<CaptureDevice> CameraCapture::discoverDevices() const {
  // The published list and the configuration both start from this filtered list, so an ID that
  // names the virtual camera finds no match in it.
  std::vector<CaptureDevice> devices;
  for (auto& device : backend_->discoverDevices())
    if (!isOwnVirtualCamera(device)) devices.push_back(std::move(device));
  return devices;
}

void CameraCapture::refreshDeviceList() {
  std::vector<CameraDeviceInfo> list;
  for (const auto& device : discoverDevices()) list.push_back(deviceInfo(device));
  availableDevices.set(list);
}

// Tries, in order: the system's preferred camera (automatic mode only), the asked-for ID, the
// first front camera, the first one listed, the backend's default. With A at the back, B in front
// and a manual choice of an unplugged C, the answer is B. An absent camera is thus replaced, not
// reported; the result is empty only when the backend has no default either.
std::optional<CaptureDevice> CameraCapture::resolveDevice(const std::vector<CaptureDevice>& devices,
                                                          const std::string& preferredID,
                                                          CameraSelectionMode mode) const {
  auto find = [&](auto predicate) -> std::optional<CaptureDevice> {
    for (const auto& device : devices)
      if (predicate(device)) return device;
    return std::nullopt;
  };
  if (mode == CameraSelectionMode::automatic) {
    // The preferred camera counts only if it is in the given list; otherwise the search goes on
    // with the stored ID.
    if (auto preferred = backend_->systemPreferredCamera()) {
      if (auto listed = find([&](const CaptureDevice& d) { return d.uniqueID == preferred->uniqueID; })) return listed;
    }
  }
  if (auto byID = find([&](const CaptureDevice& d) { return d.uniqueID == preferredID; })) return byID;
  if (auto front = find([](const CaptureDevice& d) { return d.position == DevicePosition::front; })) return front;
  if (!devices.empty()) return devices.front();
  return backend_->defaultDevice();
}

void CameraCapture::refreshMirroringPublished() {
  // The user's override wins even when it says false: a front camera prefers mirroring, but with
  // the override on and set to false the preview is not mirrored.
  mirrorsPreview.set(mirrorOverrideEnabled_ ? mirrorOverrideValue_ : preferredMirroring_);
}

void CameraCapture::updateSystemPreferredObserver() {
  if (pendingSelectionMode_ == CameraSelectionMode::manual) {
    systemPreferredObserver_.reset();
    return;
  }
  // An observer that is already there is kept, so repeated calls in automatic mode do not watch
  // twice.
  if (systemPreferredObserver_) return;
  systemPreferredObserver_ = std::make_unique<SystemPreferredCameraObserver>(*backend_);
  // The reported device is ignored. The handler asks the backend again once it runs on the main
  // thread, so it acts on the preference of that moment and not on one that has changed since.
  systemPreferredObserver_->onChange = [weak = weak_from_this()](const std::optional<CaptureDevice>&) {
    MainThread::post([weak] {
      if (auto self = weak.lock()) self->handleSystemPreferredCameraChanged();
    });
  };
}

void CameraCapture::installDeviceChangeObservers() {
  // start() may be called repeatedly; without this check each call would add another pair of
  // watchers and every change would be handled several times.
  if (!deviceChangeObservers_.empty()) return;
  auto handler = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->handleDeviceAvailabilityChanged();
  };
  deviceChangeObservers_.push_back(backend_->watchConnected(handler));
  deviceChangeObservers_.push_back(backend_->watchDisconnected(handler));
}

void CameraCapture::teardownObservers() {
  deviceChangeObservers_.clear();
  systemPreferredObserver_.reset();
}

void CameraCapture::handleDeviceAvailabilityChanged() {
  // The list is refreshed first because the check below reads the published one.
  refreshDeviceList();
  const auto& devices = availableDevices.get();
  const bool inUseStillListed = std::any_of(devices.begin(), devices.end(), [&](const CameraDeviceInfo& info) {
    return info.uniqueID == selectedDeviceID.get();
  });
  // With a manual choice of A, unplugging B changes only the list, while unplugging A rebuilds the
  // session on a fallback. In automatic mode each change rebuilds, since the newcomer may be the
  // preferred camera.
  if (inUseStillListed && pendingSelectionMode_ == CameraSelectionMode::manual) return;
  queueConfiguration();
}

void CameraCapture::handleSystemPreferredCameraChanged() {
  // Checked again here because this task was posted: the user may have picked a camera by hand in
  // the meantime.
  if (pendingSelectionMode_ == CameraSelectionMode::manual) return;
  const auto preferred = backend_->systemPreferredCamera();
  if (!preferred) return;
  // The preference may name the camera already in use, and a rebuild would then interrupt the
  // picture for nothing.
  if (preferred->uniqueID == selectedDeviceID.get()) return;
  pendingDeviceID_ = preferred->uniqueID;
  queueConfiguration();
}

void CameraCapture::applyPreferences(AppPreferences& preferences) {
  // Any stored text other than "automatic" is read as manual.
  const auto mode = preferences.selectionModeRaw.get() == "automatic" ? CameraSelectionMode::automatic
                                                                      : CameraSelectionMode::manual;
  pendingSelectionMode_ = mode;
  selectionMode.set(mode);
  // The device and the preset are only noted here. They take effect with the next queued
  // configuration, for example the one from start().
  pendingDeviceID_ = preferences.selectedDeviceID.get();
  pendingPreset_ = presetFromStoredRaw(preferences.resolutionPresetRaw.get());
  mirrorOverrideEnabled_ = preferences.mirrorOverrideEnabled.get();
  mirrorOverrideValue_ = preferences.mirrorPreview.get();
  refreshMirroringPublished();
  updateSystemPreferredObserver();
}

void CameraCapture::selectDevice(const std::string& uniqueID) {
  pendingSelectionMode_ = CameraSelectionMode::manual;
  selectionMode.set(CameraSelectionMode::manual);
  pendingDeviceID_ = uniqueID;
  // Published at once so that the choice shows immediately; the configuration later replaces it
  // with the camera it really opened.
  selectedDeviceID.set(uniqueID);
  // Only a camera that is present is passed on as the user's preference. An unknown ID is still
  // queued and meets the fallbacks of resolveDevice().
  for (const auto& device : discoverDevices()) {
    if (device.uniqueID == uniqueID) {
      backend_->setUserPreferredCamera(uniqueID);
      break;
    }
  }
  systemPreferredObserver_.reset();
  queueConfiguration();
}

void CameraCapture::setMirrorOverride(bool enabled, bool mirrored) {
  mirrorOverrideEnabled_ = enabled;
  mirrorOverrideValue_ = mirrored;
  refreshMirroringPublished();
}

// --- capture side ----------------------------------------------------------------------------

bool CameraCapture::requestAccessIfNeeded() {
  using platform::capture::AccessStatus;
  // The user is asked only while the answer is still open; an earlier refusal is returned as false
  // without asking again.
  switch (backend_->accessStatus()) {
    case AccessStatus::authorized:
      return true;
    case AccessStatus::notDetermined:
      return backend_->requestAccess();
    case AccessStatus::denied:
    case AccessStatus::restricted:
      break;
  }
  return false;
}

void CameraCapture::start() {
  MainThread::post([self = shared_from_this()] {
    if (!self->requestAccessIfNeeded()) {
      // Lets the first frame that arrives later withdraw the refusal, see deliverFrame().
      self->deniedUntilFrames_ = true;
      self->authorizationDenied.set(true);
      self->statusMessage.set("Camera permission denied");
      return;
    }
    self->authorizationDenied.set(false);
    // Watching begins before the list is read, so a camera plugged in between the two is not
    // missed.
    self->installDeviceChangeObservers();
    self->updateSystemPreferredObserver();
    self->refreshDeviceList();
    self->queueConfiguration();
  });
}

void CameraCapture::stop() {
  // Raised before the task is queued: a configuration still waiting for its camera then counts as
  // superseded and need not hold up the stop behind it.
  ++requests_;
  sessionQueue_.postWeak(shared_from_this(), [](CameraCapture& self) {
    if (self.session_->isRunning()) {
      self.session_->stopRunning();
      log::info(kLogCategory, "capture stopped");
    }
    MainThread::post([strong = self.shared_from_this()] {
      strong->isRunning.set(false);
      strong->statusMessage.set("Camera stopped");
      strong->teardownObservers();
    });
  });
}

void CameraCapture::selectResolution(CaptureResolutionPreset preset) {
  pendingPreset_ = preset;
  resolutionPreset.set(preset);
  queueConfiguration();
}

void CameraCapture::setFrameHandler(FrameHandler handler) {
  // A delivery already under way has its own copy of the old handler and may still call it after
  // this returns.
  std::lock_guard lock(handlerLock_);
  frameHandler_ = std::move(handler);
}

CameraCapture::CaptureIdentity CameraCapture::captureIdentity() const {
  // Copied as a whole under the lock, so the ID and the size belong to the same configuration.
  std::lock_guard lock(identityLock_);
  return identity_;
}

void CameraCapture::queueConfiguration() {
  // The pending values travel with the task, so the queue never reads fields the main thread writes.
  PendingConfiguration pending{pendingDeviceID_, pendingPreset_, pendingSelectionMode_};
  // Numbered before it is posted: after three quick requests 5, 6 and 7, the tasks of 5 and 6 both
  // find 7 in the counter and know that they are superseded.
  const uint64_t request = ++requests_;
  sessionQueue_.postWeak(shared_from_this(), [pending, request](CameraCapture& self) {
    self.configureAndStart(pending, request);
  });
}

// Runs on the session queue and gathers its results in local variables. It ends in one of three
// ways, each with its own report to the main thread: the setup threw, no camera could be opened,
// or a camera was configured, whether or not it then started.
void CameraCapture::configureAndStart(const PendingConfiguration& pending, uint64_t request) {
  auto superseded = [this, request] { return requests_.load() != request; };
  // Raised before the session is touched, so frames of the old setup are refused from here on.
  const uint64_t generation = ++configurationGeneration_;
  const CameraSelectionMode mode = pending.selectionMode;
  std::optional<CaptureDevice> chosen;
  int width = 640, height = 480;
  std::vector<CaptureDevice> discovered;
  bool noCamera = false;
  bool accessRefused = false;
  bool frontFacing = false;
  std::string problem;

  PlatformError error;
  const bool completed = PlatformExceptionCatcher(
      [&] {
        session_->beginConfiguration();
        session_->removeAll();
        discovered = discoverDevices();
        auto device = resolveDevice(discovered, pending.deviceID, mode);
        if (!device) {
          // Each early return has to close the configuration opened above, as the normal path
          // does.
          session_->commitConfiguration();
          noCamera = true;
          return;
        }
        const InputResult input = session_->setInput(*device);
        if (input != InputResult::opened) {
          session_->commitConfiguration();
          // A camera node the user may not open is a refused permission, not a missing camera.
          (input == InputResult::permissionDenied ? accessRefused : noCamera) = true;
          return;
        }
        applyFormat(*device, pending.preset);
        session_->setFrameCallback([weak = weak_from_this(), generation](std::shared_ptr<PixelBuffer> buffer, MediaTime time) {
          if (auto self = weak.lock()) self->deliverFrame(generation, std::move(buffer), time);
        });
        frontFacing = device->position == DevicePosition::front;
        // Set before the session starts, so that the wait for a camera can already be given up.
        // The check reads this object's counter through a plain pointer.
        session_->setAbandonCheck(superseded);
        session_->commitConfiguration();
        // A session that kept running through the reconfiguration is not started a second time.
        if (!session_->isRunning()) session_->startRunning();
        // Read once the stream is built: the sample device learns its clip's size (or falls back to
        // its test pattern) only then.
        width = session_->activeWidth();
        height = session_->activeHeight();
        problem = session_->sourceProblem();
        // Filled last, so a chosen device means that every step before it went through.
        chosen = std::move(device);
      },
      &error);

  if (!completed) {
    // The exception may have left the configuration open. Closing it can throw as well, hence the
    // second catcher, whose result does not matter.
    PlatformExceptionCatcher([&] { session_->commitConfiguration(); });
    log::error(kLogCategory, "CameraCapture: configureAndStart NSException: " + describe(error, "unknown"));
    MainThread::post([self = shared_from_this()] {
      self->statusMessage.set("Camera configure failed");
      self->isRunning.set(false);
    });
    return;
  }
  std::string names;
  for (const auto& device : discovered) names += (names.empty() ? "" : ", ") + device.localizedName + " (" + device.uniqueID + ")";
  log::info(kLogCategory, "cameras found: " + (names.empty() ? std::string("none") : names));
  if (noCamera || accessRefused) {
    if (accessRefused) {
      log::warning(kLogCategory, "this user may not open the chosen camera (" + pending.deviceID + ")");
    } else {
      log::info(kLogCategory, "no camera to open (" + std::string(rawValue(mode)) + " choice, asked for \"" + pending.deviceID + "\")");
    }
    // The device list and the selected ID keep their former values here; only the state and the
    // messages change.
    MainThread::post([self = shared_from_this(), accessRefused] {
      if (accessRefused) {
        self->deniedUntilFrames_ = true;
        self->authorizationDenied.set(true);
        self->statusMessage.set("Camera permission denied");
      } else {
        self->statusMessage.set("No camera available");
      }
      self->sourceProblem.set("");
      self->isRunning.set(false);
      self->selectedDeviceIsContinuity.set(false);
    });
    return;
  }
  if (generation != configurationGeneration_) return;
  const bool running = session_->isRunning();
  // A configuration that gave up waiting for its camera has nothing to tell: the request that
  // superseded it is next on the queue and publishes for itself.
  if (!running && superseded()) return;

  framesDelivered_ = 0;
  if (running) {
    log::info(kLogCategory, "capturing " + chosen->localizedName + " (" + chosen->uniqueID + ") at " + std::to_string(width) + "x" +
                                std::to_string(height));
  } else {
    log::warning(kLogCategory, chosen->localizedName + " (" + chosen->uniqueID + ") did not start");
  }
  std::vector<CameraDeviceInfo> list;
  for (const auto& device : discovered) list.push_back(deviceInfo(device));
  {
    // Written on this queue before the main thread hears of it, so captureIdentity() can be ahead
    // of the published properties for a moment.
    std::lock_guard lock(identityLock_);
    identity_ = {chosen->uniqueID, width, height};
  }
  // Everything is published in a single task, so no other main-thread task sees the name of one
  // camera with the size of another. The ID is that of the camera opened, which may differ from
  // the one asked for.
  MainThread::post([self = shared_from_this(), list = std::move(list), device = *chosen, mode, preset = pending.preset, width,
                    height, frontFacing, running, problem = std::move(problem)] {
    self->sourceProblem.set(problem);
    self->availableDevices.set(list);
    self->selectedDeviceID.set(device.uniqueID);
    self->selectedDeviceName.set(device.localizedName);
    self->selectedDeviceIsContinuity.set(device.isContinuityCamera);
    self->selectionMode.set(mode);
    self->resolutionPreset.set(preset);
    self->activeWidth.set(width);
    self->activeHeight.set(height);
    // Must come before the refresh, which derives the published mirroring from it.
    self->preferredMirroring_ = frontFacing;
    self->refreshMirroringPublished();
    self->isRunning.set(running);
    self->statusMessage.set(running ? runningStatus(device.localizedName, width, height) : "Camera failed to start");
  });
}

void CameraCapture::applyFormat(const CaptureDevice& device, CaptureResolutionPreset preset) {
  const auto [targetWidth, targetHeight] = targetSize(preset);
  // The index counts within device.formats and is handed to the session as it is, so the device
  // passed here must be the one just opened.
  const auto index = chooseFormat(device.formats, targetWidth, targetHeight);
  if (!index) {
    setSessionPresetSafely();
    return;
  }
  if (!session_->lockForConfiguration()) {
    setSessionPresetSafely();
    return;
  }
  PlatformError error;
  const bool applied = PlatformExceptionCatcher(
      [&] {
        session_->setActiveFormat(*index);
        applyFrameRateSafely(device, device.formats[*index]);
      },
      &error);
  if (!applied) {
    log::error(kLogCategory, "CameraCapture: applyFormat NSException on " + device.localizedName + ": " +
                                 describe(error, "unknown"));
    // Done while the lock is still held; the unlock below is reached after success and failure
    // alike, since the catcher turns an exception into false.
    setSessionPresetSafely();
  }
  session_->unlockForConfiguration();
}

void CameraCapture::applyFrameRateSafely(const CaptureDevice& device, const CaptureFormat& format) {
  const auto duration = frameRateLockDuration(format.frameRateRanges);
  if (!duration) return;
  PlatformError error;
  // Has a catcher of its own: a camera that refuses the frame rate keeps the chosen format, where
  // an exception passed on to applyFormat() would put it back to 640x480.
  if (!PlatformExceptionCatcher([&] { session_->setFrameDuration(*duration); }, &error)) {
    log::warning(kLogCategory, "CameraCapture: skipped frame-rate lock on " + device.localizedName + ": " +
                                   describe(error, "NSException"));
  }
}

void CameraCapture::setSessionPresetSafely() {
  // A failure is ignored, because this is already the last resort and must not break off the
  // configuration.
  PlatformExceptionCatcher([&] { session_->setPreset640x480(); });
}

void CameraCapture::deliverFrame(uint64_t generation, std::shared_ptr<PixelBuffer> buffer, MediaTime time) {
  // A frame of an earlier configuration that was already on its way is not the camera in use.
  if (!buffer || generation != configurationGeneration_) return;
  // The exchange lets just one frame after a refusal post the update, instead of one task for each
  // frame.
  if (deniedUntilFrames_.exchange(false)) {
    MainThread::post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->authorizationDenied.set(false);
    });
  }
  // Every 300th, so that G_MESSAGES_DEBUG=kanvel-capture shows frames arriving without a line each.
  if (const uint64_t count = ++framesDelivered_; count == 1 || count % 300 == 0) {
    log::debug(kLogCategory, count == 1 ? std::string("first frame from the camera")
                                        : std::to_string(count) + " frames from the camera since it started");
  }
  // Stored before the handler is called, so a handler that looks into the mailbox finds this frame
  // or a newer one. Both share the same buffer.
  mailbox_->store(buffer);
  FrameHandler handler;
  {
    std::lock_guard lock(handlerLock_);
    // Copied so that the call happens outside the lock: a slow handler does not block
    // setFrameHandler(), and a handler may replace itself.
    handler = frameHandler_;
  }
  if (handler) handler(std::move(buffer), time);
}

}  // namespace kanvel
