#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/files/TrustedLibrary.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "stage/AvatarFileIntake.h"
#include "stage/BackgroundAssetStore.h"
#include "video/VirtualCameraManager.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <sigc++/signal.h>
#include <string>

namespace kanvel {

struct BackgroundSwatch {
  const char* label;  // shown as it is, in every language
  const char* hex;
  bool operator==(const BackgroundSwatch&) const = default;
};

// The virtual-camera pane's rules: where the avatar video goes, mirroring, the avatar page's
// background, and the camera extension. Every change is stored first and then pushed into the
// video-output manager at once, so the running output follows without a restart. Main thread only.
class VirtualCameraPanePresenter {
 public:
  using Route = VirtualCameraManager::OutputRoute;
  using Phase = VirtualCameraManager::ExtensionPhase;
  // Checks whether the NDI runtime and frame sharing can run, as the pane comes on screen.
  using AvailabilityRefresh = std::function<void()>;
  // One of the manager's extension operations; it calls `done` once the outcome is applied.
  using ExtensionOperation = std::function<void(VirtualCameraManager&, VirtualCameraManager::Done done)>;

  enum class Section { none, cameraExtension, ndi, syphon };

  // Background images are installed through `intake`: the pane keeps answering while one is checked
  // and copied.
  VirtualCameraPanePresenter(AppPreferences& preferences, VirtualCameraManager& vcam, BackgroundAssetStore& backgrounds,
                             AvatarFileIntake& intake, AvailabilityRefresh refreshAvailability);

  static const std::array<BackgroundSwatch, 4>& swatches();
  static Route routeFor(AvatarVideoDestination destination);

  AvatarVideoDestination destination() const;
  void setDestination(AvatarVideoDestination destination);
  AvatarBackgroundMode backgroundMode() const;
  void setBackgroundMode(AvatarBackgroundMode mode);
  bool mirror() const { return preferences_.virtualCameraMirror.get(); }
  void setMirror(bool mirrored);

  // Mirroring means nothing while no video goes anywhere.
  bool mirrorEnabled() const { return destination() != AvatarVideoDestination::none; }
  // The caption under the destination: "Other applications see the avatar…" only while the camera
  // service says some reader sees it.
  std::string destinationSummary() const;
  // Why rendered frames take the slower upload route to `destination`: the frame channel's extension
  // folder was refused. "" while it is loaded, or while no video goes anywhere.
  static std::string frameRouteNote(AvatarVideoDestination destination, const std::optional<files::RefusedFile>& refused);
  std::string frameRouteNote() const;
  Section section() const;
  // The stored destination text names `destination` itself, not an unrecognised value read as it.
  bool storesExactly(AvatarVideoDestination destination) const {
    return preferences_.avatarVideoDestinationRaw.get() == rawValue(destination);
  }

  void applyRouteFromPreferences();
  // The pane came on screen: the extension phase, the senders' availability and the route are
  // evaluated afresh.
  void appear();

  void pickSwatch(const BackgroundSwatch& swatch);
  // Installs `file` as the background image; a failure only sets `pickError`. A file of a type the
  // store never takes is refused at once, anything else once its install ends.
  void installBackgroundImage(const std::filesystem::path& file);
  void clearBackgroundImage();
  // Called as an image choice begins, before the file dialog shows.
  void beginImageChoice();
  const std::optional<std::string>& pickError() const { return pickError_; }
  std::string backgroundFileLabel() const;
  bool canClearImage() const { return preferences_.avatarBackgroundHasImage.get(); }

  // The key of the camera-extension status text. While frames go out it names the readers that
  // see "kanvel Camera" (PipeWire applications, a v4l2loopback device), or that none does.
  std::string statusKey() const;
  // The status as shown: a service started by hand that is sent to says both.
  std::string statusText() const;
  // For a service started by hand: that kanvel will not start it again, and how to have it do so.
  std::optional<std::string> startedOutsideNote() const;
  // What to do when no reader sees the camera; none otherwise.
  std::optional<std::string> reachProblem() const;
  // Which programs open the PipeWire camera and how, while it is on PipeWire; none otherwise.
  std::optional<std::string> readersNote() const;
  bool showsOpenSettings() const { return vcam_.extensionPhase.get() == Phase::awaitingApproval; }
  // In this pane's own words: the pane does not send the user to the pane they are in.
  std::optional<std::string> extensionError() const;
  // Only the operations that apply to the phase are offered: nothing to remove while nothing is
  // installed, nothing to install over a service that runs (Reinstall does that).
  bool offersInstall() const;
  bool offersReinstallAndUninstall() const;

  bool busy() const { return busy_; }
  // Runs an extension operation; the extension buttons stay disabled until it returns, even when
  // the pane has gone away meanwhile.
  void run(ExtensionOperation operation);
  void install();
  void reinstall();
  void uninstall();

  // The pane's own state (busy, pick error) changed.
  sigc::signal<void()> signalChanged;

 private:
  void setBusy(bool busy);
  bool streaming() const;
  // The status key while frames go to the camera service; "" while they do not.
  std::string streamingKey() const;
  bool runsUninstalled() const;
  void backgroundInstalled(const Result<std::string, BackgroundAssetStoreError>& installed);

  AppPreferences& preferences_;
  VirtualCameraManager& vcam_;
  BackgroundAssetStore& backgrounds_;
  AvatarFileIntake& intake_;
  AvailabilityRefresh refreshAvailability_;
  std::optional<std::string> pickError_;
  bool busy_ = false;
  WeakFactory<VirtualCameraPanePresenter> weak_{this};
};

}  // namespace kanvel
