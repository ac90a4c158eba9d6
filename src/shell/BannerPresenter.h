#pragma once

#include "shell/RuntimePorts.h"

#include "platform/files/TrustedLibrary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

enum class BannerVariant {
  moveToApplications,
  faceEngineRefused,
  faceModelUnusable,
  cameraPermission,
  cameraSourceProblem,
  vtsWaiting,
  vtsError,
  cameraIntrinsics,
  vcamNotInstalled,
  vcamAwaitingApproval,
  vcamNeedsRestart,
  vcamUnseen,
  vcamServiceNotWorking,
  ndiMissing,
  syphonUnavailable,
};

enum class CameraExtensionPhase { unknown, notInstalled, awaitingApproval, installed, needsReboot };

// What the banners read, copied out of the models.
struct BannerInputs {
  std::string executablePath;
  std::string useModeRaw;
  // The face engine (or its runtime) that the trust rule kept from loading: no face is tracked.
  std::optional<files::RefusedFile> faceEngineRefusal{};
  // A model file of the face engine that kept it from starting, worded in the language shown now
  // (the file, what is wrong, what puts it right); "" while there is none.
  std::string faceModelUnusableText{};
  bool cameraDenied = false;
  std::string cameraSourceProblem;  // the camera's own words for why it shows something else
  VTubeStudioStatusKind vtsStatus = VTubeStudioStatusKind::disconnected;
  std::string vtsMessage;
  std::optional<int64_t> vtsRetryIn{};  // retrying only: the whole seconds before the next try
  // The failure the user closed: its banner stays away until the client reports another one.
  std::optional<std::string> vtsDismissedMessage{};
  bool estimatingIntrinsics = false;
  std::string intrinsicsMessage;
  std::string avatarDestinationRaw;
  CameraExtensionPhase extensionPhase = CameraExtensionPhase::unknown;
  std::optional<std::string> vcamLastError;
  // The service answers (started by hand, it runs though nothing is installed), or the sink streams.
  bool vcamServiceRuns = false;
  // While the virtual-camera route has no sink: why, in the words of the language shown now (what
  // the service did instead of taking it); "" while the sink runs or no route wants it.
  std::string vcamUnreachedText{};
  // A program holds the service's socket without working as the service.
  bool vcamServiceNotWorking = false;
  // The camera service says no reader outside its socket sees the camera (CameraVisibility::unseen).
  bool vcamReachesNoReader = false;
  bool ndiAvailable = false;
  std::string ndiUnavailableHeadline;  // the sender's reason, "" when it gave none
  bool syphonAvailable = false;
  std::string syphonUnavailableHeadline;  // the sender's reason, "" when it gave none
  bool operator==(const BannerInputs&) const = default;
};

// One banner as the window shows it: every text is final (peer texts verbatim, never markup).
struct BannerView {
  BannerVariant variant = BannerVariant::cameraPermission;
  std::string message;
  std::string detail;          // the second line in the danger colour, or empty
  bool showsProgress = false;  // a spinner in place of the icon
  std::string accessibleLabel;  // the intrinsics banner's: the estimate's own message, even when empty
  std::string command{};        // a shell command the banner offers to copy, or empty
  bool closable = false;        // the banner has a close button
  bool operator==(const BannerView&) const = default;
};

// The banners under the status bar, top to bottom (the forced-update banner stands above them and
// decides by itself).
std::vector<BannerView> presentBanners(const BannerInputs& inputs);

// Whether the executable runs where the install rule allows (see InstallLocation): a copy run from
// anywhere else (a home folder, another build's tree) is asked to be installed.
bool runsFromInstalledLocation(const std::string& executablePath);

}  // namespace kanvel
