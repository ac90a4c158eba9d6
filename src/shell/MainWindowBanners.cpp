/*
 * Collects the state of the models into a BannerInputs value, lets presentBanners choose the
 * strips, and carries out the button presses that come back from them. Change signals from the
 * camera, the outputs, the preferences and the virtual camera all end in refresh(), while presses
 * end in act(), which calls a model or changes a local flag and refreshes. The storage notice is
 * kept apart from the strip, in a slot of its own. The models are held by reference and must
 * outlive this box.
 */
#include "shell/MainWindowBanners.h"

#include "platform/desktop/OpenInDefaultApplication.h"
#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"
#include "settings/L10n.h"
#include "tracking/facetracker/FaceModelFailureText.h"
#include "video/CameraServiceText.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"
#include "shell/VirtualCameraRestartAlert.h"
#include "shell/VTubeStudioStatus.h"

#include <filesystem>

namespace kanvel {
namespace {

// Translates the manager's phase into the enum the banner rules use. The switch has no default, so
// a compiler with switch warnings can point out a phase added later.
CameraExtensionPhase phaseOf(VirtualCameraManager::ExtensionPhase phase) {
  using P = VirtualCameraManager::ExtensionPhase;
  switch (phase) {
    case P::unknown: return CameraExtensionPhase::unknown;
    case P::notInstalled: return CameraExtensionPhase::notInstalled;
    case P::awaitingApproval: return CameraExtensionPhase::awaitingApproval;
    case P::installed: return CameraExtensionPhase::installed;
    case P::needsReboot: return CameraExtensionPhase::needsReboot;
  }
  // Reached when the value matches none of the cases above.
  return CameraExtensionPhase::unknown;
}

}  // namespace

// The strip's callback captures this while members declared after strip_ are not yet built, so it
// must not run before construction is done.
MainWindowBanners::MainWindowBanners(AppPreferences& preferences, FaceTrackerModel& model, vts::VTubeStudioClient& vts,
                                     std::function<void()> openSettings, VirtualCameraManager& vcam, NDISender& ndi,
                                     SyphonSender& syphon)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      preferences_(preferences),
      model_(model),
      vts_(vts),
      openSettings_(std::move(openSettings)),
      vcam_(vcam),
      ndi_(ndi),
      syphon_(syphon),
      strip_([this](BannerStrip::Action action) { act(action); }) {
  append(strip_);
  append(storageSlot_);
  // One handler serves signals with different argument types; it drops the arguments, since
  // inputs() reads everything again.
  auto refreshOnChange = [this](auto&&...) { refresh(); };
  connections_.push_back(model_.camera().authorizationDenied.signalChanged.connect(refreshOnChange));
  connections_.push_back(model_.engineRefusal.signalChanged.connect(refreshOnChange));
  connections_.push_back(model_.engineModelFailure.signalChanged.connect(refreshOnChange));
  connections_.push_back(model_.camera().sourceProblem.signalChanged.connect(refreshOnChange));
  connections_.push_back(model_.isEstimatingIntrinsics.signalChanged.connect(refreshOnChange));
  connections_.push_back(model_.mogeBannerMessage.signalChanged.connect(refreshOnChange));
  connections_.push_back(preferences_.storageNotice.message.signalChanged.connect(refreshOnChange));
  connections_.push_back(preferences_.useModeRaw.signalChanged.connect(refreshOnChange));
  connections_.push_back(preferences_.avatarVideoDestinationRaw.signalChanged.connect(refreshOnChange));
  connections_.push_back(vts_.signalStatusChanged().connect([this](const vts::VTubeStudioClient::Status&) {
    // A closed failure stays closed only while it is the client's current one.
    const VTubeStudioStatusKind kind = statusKindOf(vts_.status());
    // Closing a failure survives a change between error and retrying. Any other kind forgets it,
    // so the same message can be shown again if the connection fails later.
    if (kind != VTubeStudioStatusKind::error && kind != VTubeStudioStatusKind::retrying) vtsDismissed_.reset();
    refresh();
  }));
  connections_.push_back(vcam_.extensionPhase.signalChanged.connect(refreshOnChange));
  connections_.push_back(vcam_.lastError.signalChanged.connect(refreshOnChange));
  connections_.push_back(vcam_.cameraVisibility.signalChanged.connect(refreshOnChange));
  connections_.push_back(vcam_.serviceAnswer.signalChanged.connect(refreshOnChange));
  connections_.push_back(vcam_.unreachedService.signalChanged.connect(refreshOnChange));
  connections_.push_back(vcam_.isSinkRunning.signalChanged.connect(refreshOnChange));
  connections_.push_back(ndi_.isAvailable.signalChanged.connect(refreshOnChange));
  connections_.push_back(ndi_.unavailability.signalChanged.connect(refreshOnChange));
  connections_.push_back(syphon_.isAvailable.signalChanged.connect(refreshOnChange));
  connections_.push_back(syphon_.unavailability.signalChanged.connect(refreshOnChange));
  // The manager's prompts go to the main window; this strip lives as long as it does.
  vcam_.bindRestartPrompt([this] {
    // The window is looked up when the prompt is raised, because this box has no root until it is
    // placed in one; without a window the pointer is null. The last argument, this, is the key the
    // destructor unbinds with.
    VirtualCameraRestartAlert::present(dynamic_cast<Gtk::Window*>(get_root()),
                                       [this] { act(BannerStrip::Action::openVirtualCameraTab); });
  }, this);
  vcam_.bindExtensionSettingsOpener([this] { act(BannerStrip::Action::openVirtualCameraTab); }, this);
  refresh();
}

MainWindowBanners::~MainWindowBanners() {
  // The prompts bound in the constructor capture this, so they are withdrawn before any member
  // goes.
  vcam_.unbindPrompts(this);
  connections_.clear();
}

// Gathers the whole state afresh on each call and changes nothing, so refresh() can call it twice
// in one pass.
BannerInputs MainWindowBanners::inputs() const {
  BannerInputs in;
  in.executablePath = files::executablePath().string();
  in.useModeRaw = preferences_.useModeRaw.get();
  in.cameraDenied = model_.camera().authorizationDenied.get();
  in.cameraSourceProblem = model_.camera().sourceProblem.get();
  const auto& status = vts_.status();
  in.vtsStatus = statusKindOf(status);
  in.vtsMessage = status.message;
  // Stays optional here, so a missing retry time remains distinct from a wait of zero.
  in.vtsRetryIn = status.retryIn;
  in.vtsDismissedMessage = vtsDismissed_;
  in.faceEngineRefusal = model_.engineRefusal.get();
  if (const auto& failure = model_.engineModelFailure.get()) in.faceModelUnusableText = faceModelUnusableDetail(*failure);
  in.estimatingIntrinsics = model_.isEstimatingIntrinsics.get();
  in.intrinsicsMessage = model_.mogeBannerMessage.get();
  in.avatarDestinationRaw = preferences_.avatarVideoDestinationRaw.get();
  in.extensionPhase = phaseOf(vcam_.extensionPhase.get());
  in.vcamLastError = vcam_.lastError.get();
  // Any visibility other than unseen gives false.
  in.vcamReachesNoReader = vcam_.cameraVisibility.get() == CameraVisibility::unseen;
  in.vcamServiceRuns = vcam_.serviceRuns();
  // Worded now, not when it was found: the content rebuilt for another language says it in that one.
  if (const auto& unreached = vcam_.unreachedService.get()) {
    in.vcamUnreachedText = camera_service_text::unreachable(*unreached, false);
    in.vcamServiceNotWorking = unreached->misbehaves();
  }
  in.ndiAvailable = ndi_.isAvailable.get();
  in.ndiUnavailableHeadline = ndi_.unavailableHeadline();
  in.syphonAvailable = syphon_.isAvailable.get();
  in.syphonUnavailableHeadline = syphon_.unavailableHeadline();
  return in;
}

void MainWindowBanners::refresh() {
  std::vector<BannerView> banners = presentBanners(inputs());
  // The list is computed before the strip is touched, because whether the NDI banner is in it
  // decides if the runtime is tried again.
  const bool ndiShown = std::any_of(banners.begin(), banners.end(), [](const BannerView& b) { return b.variant == BannerVariant::ndiMissing; });
  // Shown anew: one more try at loading the runtime, which may have been installed meanwhile.
  if (ndiShown && !ndiBannerShown_ && ndi_.refreshAvailability()) {
    // The retry succeeded, so the list made before it is out of date.
    banners = presentBanners(inputs());
  }
  // While the banner stays up, later refreshes find this set and do not try the load again; once
  // it has gone, its next appearance allows another try.
  ndiBannerShown_ = ndiShown;
  strip_.show(banners, installBusy_);

  const std::string& storage = preferences_.storageNotice.message.get();
  // The row is rebuilt when its text differs, so refreshes for other reasons leave its button in
  // place. Both strings start out empty when there is no notice, and then nothing is built; a
  // message that becomes empty removes the row.
  if (storage != storageShown_) {
    storageShown_ = storage;
    while (Gtk::Widget* child = storageSlot_.get_first_child()) storageSlot_.remove(*child);
    if (!storage.empty()) storageSlot_.append(*settingsStorageBanner());
  }
}

void MainWindowBanners::act(BannerStrip::Action action) {
  using A = BannerStrip::Action;
  switch (action) {
    case A::showInstallFolder: {
      const std::filesystem::path folder = files::executablePath().parent_path();
      // A path without a directory part has an empty parent, and then there is no folder to show.
      // For /opt/app/kanvel the folder is /opt/app.
      if (folder.empty()) break;
      // The result holds a value when showing the folder failed; that text goes to the log and the
      // banner stays as it was.
      if (auto notShown = desktop::revealFolder(folder)) {
        log::warning("App", "cannot show " + folder.string() + " in a file manager: " + *notShown);
      }
      break;
    }
    case A::retryCamera: model_.start(preferences_); break;
    case A::openSettings:
      if (openSettings_) openSettings_();
      break;
    case A::cancelVTS: vts_.disconnect(); break;
    case A::retryVTS: vts_.connect(); break;
    case A::installVirtualCamera:
      // Ignores further presses while an install is under way.
      if (installBusy_) break;
      // Set before the call below, so a callback that comes back at once still leaves the flag
      // cleared at the end.
      installBusy_ = true;
      refresh();
      // A refusal or failure lands in the manager's last error, the banner's second line; once the
      // service runs, the phase ends the banner and the route connects to the service by itself.
      vcam_.ensureReadyForAvatarStudio(true, false, sigc::track_obj([this](VirtualCameraManager::ExtensionPhase) {
        // Cleared whatever phase is reported, and before refresh(), which passes the flag to the
        // strip.
        installBusy_ = false;
        refresh();
      }, *this));
      break;
    case A::openVirtualCameraTab: openSettingsTab(SettingsTab::virtualCamera); break;
    case A::openTrackingTab: openSettingsTab(SettingsTab::tracking); break;
    case A::dismissVTSError:
      // Keeps the text of the failure, not just the fact that it was closed, so inputs() can hand
      // it over beside the current message. No signal follows from this assignment, hence the
      // explicit refresh.
      vtsDismissed_ = vts_.status().message;
      refresh();
      break;
    case A::copyCommand:  // the strip copies by itself
    case A::openPrivacySettings:
    case A::openCameraExtensionSettings:
    case A::restartComputer: break;  // explained in the banner itself
  }
}

// Records the request before opening the window, and records it even when no opener was given. The
// tick marks a repeated request for the same tab as a new one.
void MainWindowBanners::openSettingsTab(SettingsTab tab) {
  preferences_.preferredSettingsTab = tab;
  preferences_.settingsTabRequestTick.increment();
  if (openSettings_) openSettings_();
}

// Returns a managed row that belongs to the slot it is appended to. Its text is fixed when built;
// refresh() makes a new row for a new message.
Gtk::Widget* MainWindowBanners::settingsStorageBanner() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  row->add_css_class("kanvel-banner-warning");
  row->add_css_class("kanvel-banner");
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-warning-symbolic");
  icon->add_css_class("kanvel-warning");
  row->append(*icon);
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(preferences_.storageNotice.message.get());
  label->set_wrap(true);
  label->set_xalign(0);
  label->set_hexpand(true);
  row->append(*label);
  auto* dismiss = Gtk::make_managed<Gtk::Button>(L10n::t("settings.storage.dismiss"));
  // Deferred: dismissing rebuilds the banners, which removes this very button.
  dismiss->signal_clicked().connect([&notice = preferences_.storageNotice] {
    // Captures the notice and neither this nor the button, so the call does not depend on the row
    // still existing when the main loop becomes idle.
    Glib::signal_idle().connect_once([&notice] { notice.dismiss(); });
  });
  row->append(*dismiss);
  return row;
}

}  // namespace kanvel
