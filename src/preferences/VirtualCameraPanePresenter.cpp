/*
 * Turns stored preferences and the camera manager's state into what the virtual-camera pane shows,
 * and the pane's actions into stored values and manager calls. Destination and background mode are
 * parsed from preferences on each read, so no second copy can fall out of step. Choosing a
 * destination stores it, then pushes mirroring, compositing and route to the manager, in that
 * order. Image installs, status checks and extension operations end in callbacks that hold a weak
 * reference, so an answer arriving after the presenter is gone does nothing. signalChanged reports
 * the busy flag and the pick error.
 */
#include "preferences/VirtualCameraPanePresenter.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"
#include "settings/RefusalText.h"
#include "video/CameraServiceText.h"
#include "stage/FrameExtensionFolder.h"

namespace kanvel {

// Takes both inputs as arguments, so a caller can ask about a destination that is not stored; the
// overload below fills in the stored destination and the current refusal.
std::string VirtualCameraPanePresenter::frameRouteNote(AvatarVideoDestination destination,
                                                       const std::optional<files::RefusedFile>& refused) {
  if (destination == AvatarVideoDestination::none || !refused) return "";
  return L10n::t("avatar.output.upload_route", refusalParagraph(*refused));
}

std::string VirtualCameraPanePresenter::frameRouteNote() const { return frameRouteNote(destination(), frame_extension::refusal()); }

VirtualCameraPanePresenter::VirtualCameraPanePresenter(AppPreferences& preferences, VirtualCameraManager& vcam,
                                                       BackgroundAssetStore& backgrounds, AvatarFileIntake& intake,
                                                       AvailabilityRefresh refreshAvailability)
    : preferences_(preferences),
      vcam_(vcam),
      backgrounds_(backgrounds),
      intake_(intake),
      refreshAvailability_(std::move(refreshAvailability)) {}

const std::array<BackgroundSwatch, 4>& VirtualCameraPanePresenter::swatches() {
  static constexpr std::array<BackgroundSwatch, 4> kSwatches{{
      {"Gray", "#1E1E1E"},
      {"Green", "#00FF00"},
      {"Blue", "#0044FF"},
      {"Magenta", "#FF00AA"},
  }};
  return kSwatches;
}

VirtualCameraPanePresenter::Route VirtualCameraPanePresenter::routeFor(AvatarVideoDestination destination) {
  switch (destination) {
    case AvatarVideoDestination::none: return Route::off;
    case AvatarVideoDestination::virtualCamera: return Route::virtualCamera;
    case AvatarVideoDestination::ndi: return Route::ndi;
    case AvatarVideoDestination::syphon: return Route::syphon;
  }
  // Reached just by a value outside the enum. section() falls back to the matching camera section,
  // so the two stay in agreement.
  return Route::virtualCamera;
}

AvatarVideoDestination VirtualCameraPanePresenter::destination() const {
  return storedAvatarVideoDestination(preferences_.avatarVideoDestinationRaw.get());
}

// NDI and frame sharing carry transparency, so the default background gives way to a transparent
// one when either is chosen; a background the user picked stays.
void VirtualCameraPanePresenter::setDestination(AvatarVideoDestination destination) {
  const bool sharesFrames = destination == AvatarVideoDestination::ndi || destination == AvatarVideoDestination::syphon;
  // Read before the store below, which may replace the mode. With ndi chosen and the default
  // background stored this is true; with ndi and a colour, or with the virtual camera and any
  // background, it is false.
  const bool preferTransparent = sharesFrames && backgroundMode() == AvatarBackgroundMode::defaultBackground;
  preferences_.applyAvatarVideoDestination(destination, preferTransparent);
  applyRouteFromPreferences();
}

AvatarBackgroundMode VirtualCameraPanePresenter::backgroundMode() const {
  return storedAvatarBackgroundMode(preferences_.avatarBackgroundModeRaw.get());
}

void VirtualCameraPanePresenter::setBackgroundMode(AvatarBackgroundMode mode) {
  preferences_.avatarBackgroundModeRaw = std::string(rawValue(mode));
  preferences_.signalChanged.emit();
  // Compositing depends on mode and destination together, so it is worked out again here. The
  // route is left as it is, because the destination has not changed.
  vcam_.compositeTransparentOntoBlack = compositesTransparentOntoBlack(mode, destination());
}

void VirtualCameraPanePresenter::setMirror(bool mirrored) {
  preferences_.virtualCameraMirror = mirrored;
  vcam_.mirrorOutput = mirrored;
}

VirtualCameraPanePresenter::Section VirtualCameraPanePresenter::section() const {
  switch (destination()) {
    case AvatarVideoDestination::none: return Section::none;
    case AvatarVideoDestination::virtualCamera: return Section::cameraExtension;
    case AvatarVideoDestination::ndi: return Section::ndi;
    case AvatarVideoDestination::syphon: return Section::syphon;
  }
  return Section::cameraExtension;
}

void VirtualCameraPanePresenter::applyRouteFromPreferences() {
  // Mirroring and compositing are set before the route, so the output selected last starts from
  // the stored values.
  vcam_.mirrorOutput = preferences_.virtualCameraMirror.get();
  vcam_.compositeTransparentOntoBlack = compositesTransparentOntoBlack(backgroundMode(), destination());
  vcam_.applyOutputRoute(routeFor(destination()));
}

// The route waits for the phase: applying the virtual camera before the extension is known to run
// would only fail.
void VirtualCameraPanePresenter::appear() {
  // The presenter may be gone when the status arrives, hence the weak pointer. Availability is
  // refreshed before the route is applied. An empty refreshAvailability_ is allowed and skipped.
  vcam_.refreshStatus([self = weak_.weak()] {
    VirtualCameraPanePresenter* presenter = self.get();
    if (!presenter) return;
    if (presenter->refreshAvailability_) presenter->refreshAvailability_();
    presenter->applyRouteFromPreferences();
  });
}

void VirtualCameraPanePresenter::pickSwatch(const BackgroundSwatch& swatch) {
  preferences_.avatarBackgroundColorHex = std::string(swatch.hex);
}

void VirtualCameraPanePresenter::beginImageChoice() {
  if (!pickError_) return;
  pickError_.reset();
  signalChanged.emit();
}

void VirtualCameraPanePresenter::installBackgroundImage(const std::filesystem::path& file) {
  if (!BackgroundAssetStore::isSupportedImage(file)) {
    pickError_ = errorDescription(BackgroundAssetStoreError::unsupportedType);
    signalChanged.emit();
    return;
  }
  intake_.installBackground(backgrounds_, file, [self = weak_.weak()](const Result<std::string, BackgroundAssetStoreError>& installed) {
    if (VirtualCameraPanePresenter* presenter = self.get()) presenter->backgroundInstalled(installed);
  });
}

void VirtualCameraPanePresenter::backgroundInstalled(const Result<std::string, BackgroundAssetStoreError>& installed) {
  if (!installed.ok()) {
    log::warning("Settings", "background install failed: " + logText(installed.error()));
    pickError_ = errorDescription(installed.error());
    signalChanged.emit();
    return;
  }
  log::info("Settings", "installed the background " + installed.value());
  // Image flag and name are stored before the mode becomes image, so whoever reacts to the mode
  // finds them in place. A failed install has returned above and leaves all three as they were.
  // pickError_ is not cleared here: beginImageChoice() does that before a file is picked.
  preferences_.avatarBackgroundHasImage = backgrounds_.hasUserImage();
  preferences_.avatarBackgroundDisplayName = backgrounds_.displayName();
  preferences_.signalChanged.emit();
  preferences_.avatarBackgroundModeRaw = std::string(rawValue(AvatarBackgroundMode::image));
  preferences_.signalChanged.emit();
}

void VirtualCameraPanePresenter::clearBackgroundImage() {
  backgrounds_.clearUserBackground();
  // Flag and name are read back from the store rather than assumed empty, so they tell what it
  // holds after the clearing. The mode changes just when it was image, which needs a file; a
  // colour or transparent background stays.
  preferences_.avatarBackgroundHasImage = backgrounds_.hasUserImage();
  preferences_.avatarBackgroundDisplayName = backgrounds_.displayName();
  preferences_.signalChanged.emit();
  if (backgroundMode() == AvatarBackgroundMode::image) {
    preferences_.avatarBackgroundModeRaw = std::string(rawValue(AvatarBackgroundMode::defaultBackground));
    preferences_.signalChanged.emit();
  }
}

std::string VirtualCameraPanePresenter::backgroundFileLabel() const {
  const std::string name = preferences_.avatarBackgroundDisplayName.get();
  return name.empty() ? L10n::t("avatar.background.none") : name;
}

bool VirtualCameraPanePresenter::streaming() const {
  // A running sink alone is not enough: with the route set to ndi, the frames do not go to the
  // camera.
  return vcam_.isSinkRunning.get() && vcam_.outputRoute.get() == Route::virtualCamera;
}

std::string VirtualCameraPanePresenter::streamingKey() const {
  if (!streaming()) return "";
  const auto& reach = vcam_.cameraReach.get();
  if (!reach) return "settings.vcam.streaming";
  // Both readers have to be tested before either alone, or the combined text would never be
  // chosen. With pipeWire true and v4l2Loopback false the second test gives streaming_pipewire.
  // Starting counts just when neither reader is reached, and unseen is what remains.
  if (reach->pipeWire && reach->v4l2Loopback) return "settings.vcam.streaming_pipewire_loopback";
  if (reach->pipeWire) return "settings.vcam.streaming_pipewire";
  if (reach->v4l2Loopback) return "settings.vcam.streaming_loopback";
  if (reach->pipeWireStarting) return "settings.vcam.streaming_starting";
  return "settings.vcam.streaming_unseen";
}

// Only a service manager that answered "not installed" makes a running service one started by
// hand; before it answered, nothing is known of the installation.
bool VirtualCameraPanePresenter::runsUninstalled() const {
  return vcam_.extensionPhase.get() == Phase::notInstalled && vcam_.serviceRuns();
}

// What the service did counts over what the service manager says: one started by hand runs though
// nothing is installed, and a program holding its socket is no working service.
std::string VirtualCameraPanePresenter::statusKey() const {
  // The order decides. A service started by hand ends here even while streaming, and statusText()
  // adds its reach. An installed one streaming over PipeWire gives streaming_pipewire even if its
  // last answer misbehaves; without streaming, the same answer gives service_misbehaves, tested
  // before the switch can say installed.
  if (runsUninstalled()) return "settings.vcam.running_uninstalled";
  if (const std::string key = streamingKey(); !key.empty()) return key;
  const Phase phase = vcam_.extensionPhase.get();
  if (phase == Phase::installed && vcam_.serviceAnswer.get().misbehaves()) return "settings.vcam.service_misbehaves";
  switch (phase) {
    case Phase::unknown: return "settings.vcam.unknown";
    case Phase::notInstalled: return "settings.vcam.not_installed";
    case Phase::awaitingApproval: return "settings.vcam.awaiting_approval";
    case Phase::installed: return "settings.vcam.installed";
    case Phase::needsReboot: return "settings.vcam.needs_reboot";
  }
  return "settings.vcam.unknown";
}

// A service started by hand that is sent to is named as what it is first, then what it reaches:
// "Streaming…" alone beside the Install button read as an installed service.
std::string VirtualCameraPanePresenter::statusText() const {
  const std::string key = statusKey();
  // statusKey() hides the streaming key of a service started by hand, so it is asked for
  // separately. Its translated text then becomes an argument of the hand-started one.
  const std::string sending = streamingKey();
  if (runsUninstalled() && !sending.empty()) return L10n::t("settings.vcam.running_uninstalled_sending_fmt", L10n::t(sending));
  return L10n::t(key);
}

std::optional<std::string> VirtualCameraPanePresenter::startedOutsideNote() const {
  if (!runsUninstalled()) return std::nullopt;
  return L10n::t("settings.vcam.running_uninstalled_note");
}

// The same answer as the main window's banner and the wizard's last page.
std::optional<std::string> VirtualCameraPanePresenter::reachProblem() const {
  if (vcam_.cameraVisibility.get() != CameraVisibility::unseen) return std::nullopt;
  return L10n::t("settings.vcam.no_reader_fix");
}

std::optional<std::string> VirtualCameraPanePresenter::readersNote() const {
  // While streaming, the manager's cameraReach is the source; otherwise the last service answer
  // is, so the note can show before frames are sent.
  const auto& reach = streaming() ? vcam_.cameraReach.get() : vcam_.serviceAnswer.get().reach;
  if (!reach || !reach->pipeWire) return std::nullopt;
  return L10n::t("settings.vcam.pipewire_clients");
}

std::string VirtualCameraPanePresenter::destinationSummary() const {
  const AvatarVideoDestination shown = destination();
  // Any visibility but seen gets the cautious summary, while reachProblem() speaks up just for
  // unseen. A visibility that is neither changes the caption without offering a fix.
  if (shown == AvatarVideoDestination::virtualCamera && vcam_.cameraVisibility.get() != CameraVisibility::seen) {
    return L10n::t("avatar.destination.virtual_camera.summary_unseen");
  }
  return summary(shown);
}

// Worded when shown, from what the service did: a language switch rewords it.
std::optional<std::string> VirtualCameraPanePresenter::extensionError() const {
  const auto& error = vcam_.lastError.get();
  // The first cause found wins: the manager's own non-empty error, then a service that could not
  // be reached, then an installed service whose answer misbehaves.
  if (error && !error->empty()) return error;
  if (const auto& unreached = vcam_.unreachedService.get()) return camera_service_text::unreachable(*unreached, true);
  const CameraServiceAnswer& answer = vcam_.serviceAnswer.get();
  if (vcam_.extensionPhase.get() == Phase::installed && answer.misbehaves()) return camera_service_text::unreachable(answer, true);
  return std::nullopt;
}

bool VirtualCameraPanePresenter::offersInstall() const {
  switch (vcam_.extensionPhase.get()) {
    case Phase::notInstalled:
    case Phase::needsReboot: return true;  // the install explains the pending restart
    // Nothing is offered while the pane is still checking ("Checking…" beside Install was a guess).
    case Phase::unknown:
    case Phase::awaitingApproval:
    case Phase::installed: return false;
  }
  return true;
}

bool VirtualCameraPanePresenter::offersReinstallAndUninstall() const {
  // In the unknown phase this and offersInstall() are both false, so no button is offered; in the
  // other named phases exactly one of them is true.
  const Phase phase = vcam_.extensionPhase.get();
  return phase == Phase::installed || phase == Phase::awaitingApproval;
}

void VirtualCameraPanePresenter::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  signalChanged.emit();
}

void VirtualCameraPanePresenter::run(ExtensionOperation operation) {
  // Busy is set before the operation starts, because one that ends at once calls its callback
  // inside the call below; setting it afterwards would leave the buttons disabled.
  setBusy(true);
  operation(vcam_, [self = weak_.weak()] {
    if (VirtualCameraPanePresenter* presenter = self.get()) presenter->setBusy(false);
  });
}

void VirtualCameraPanePresenter::install() {
  run([](VirtualCameraManager& vcam, VirtualCameraManager::Done done) { vcam.install(true, std::move(done)); });
}

void VirtualCameraPanePresenter::reinstall() {
  run([](VirtualCameraManager& vcam, VirtualCameraManager::Done done) { vcam.reinstall(std::move(done)); });
}

void VirtualCameraPanePresenter::uninstall() {
  run([](VirtualCameraManager& vcam, VirtualCameraManager::Done done) { vcam.uninstall(std::move(done)); });
}

}  // namespace kanvel
