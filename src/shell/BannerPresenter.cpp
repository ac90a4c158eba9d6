#include "shell/BannerPresenter.h"

#include "platform/files/InstallLocation.h"
#include "settings/AppEnumerations.h"
#include "settings/L10n.h"
#include "settings/RefusalText.h"

namespace kanvel {
namespace {

std::optional<BannerView> vtsBanner(const BannerInputs& in) {
  switch (in.vtsStatus) {
    case VTubeStudioStatusKind::waitingForPermission:
      return BannerView{BannerVariant::vtsWaiting, L10n::t("banner.vts.allow_plugin"), "", true, ""};
    case VTubeStudioStatusKind::error:
    case VTubeStudioStatusKind::retrying: {
      if (in.vtsDismissedMessage == in.vtsMessage) return std::nullopt;
      const std::string retry = in.vtsRetryIn ? L10n::t("vts.status.reconnect_in", *in.vtsRetryIn) : std::string();
      BannerView banner{BannerVariant::vtsError, in.vtsMessage, retry, false, ""};
      // A failure stays in the client until it connects again (also under another protocol): the
      // user may put it away without reconnecting.
      banner.closable = true;
      return banner;
    }
    default: return std::nullopt;
  }
}

// What the running service says, installed or not: a service started by hand is no "not installed".
std::optional<BannerView> runningServiceBanner(const BannerInputs& in) {
  // Installed and sent to, yet seen by nobody: the pane said "streaming" while no application
  // could open the camera.
  if (in.vcamReachesNoReader) return BannerView{BannerVariant::vcamUnseen, L10n::t("banner.vcam.unseen"), "", false, ""};
  // A program holding the service's socket is told by what it did.
  if (in.vcamServiceNotWorking && !in.vcamUnreachedText.empty()) {
    return BannerView{BannerVariant::vcamServiceNotWorking, in.vcamUnreachedText, "", false, ""};
  }
  return std::nullopt;
}

std::optional<BannerView> vcamBanner(const BannerInputs& in, std::optional<AvatarVideoDestination> destination) {
  if (destination && *destination != AvatarVideoDestination::virtualCamera) return std::nullopt;
  // An install's own error says more than the sink's failure to connect.
  std::string detail = in.vcamLastError.value_or("");
  if (detail.empty()) detail = in.vcamUnreachedText;
  switch (in.extensionPhase) {
    // Until the service manager answered, "not installed" would be a guess, and the settings say
    // "Checking…".
    case CameraExtensionPhase::unknown: return in.vcamServiceRuns ? runningServiceBanner(in) : std::nullopt;
    case CameraExtensionPhase::notInstalled:
      if (in.vcamServiceRuns) return runningServiceBanner(in);
      return BannerView{BannerVariant::vcamNotInstalled, L10n::t("banner.vcam.not_installed"), detail, false, ""};
    case CameraExtensionPhase::awaitingApproval:
      return BannerView{BannerVariant::vcamAwaitingApproval, L10n::t("banner.vcam.awaiting_approval"), detail, false, ""};
    case CameraExtensionPhase::needsReboot:
      return BannerView{BannerVariant::vcamNeedsRestart, L10n::t("banner.vcam.needs_reboot"), "", false, ""};
    case CameraExtensionPhase::installed: return runningServiceBanner(in);
  }
  return std::nullopt;
}

std::optional<BannerView> streamBanner(const BannerInputs& in, std::optional<AvatarVideoDestination> destination) {
  if (destination == AvatarVideoDestination::ndi && !in.ndiAvailable) {
    // "Not installed" is not true of a runtime that is there but refused: the sender's own words.
    const std::string why = in.ndiUnavailableHeadline.empty() ? L10n::t("settings.ndi.sdk_missing") : in.ndiUnavailableHeadline;
    return BannerView{BannerVariant::ndiMissing, why, "", false, ""};
  }
  if (destination == AvatarVideoDestination::syphon && !in.syphonAvailable) {
    const std::string why = in.syphonUnavailableHeadline.empty() ? L10n::t("settings.syphon.unavailable") : in.syphonUnavailableHeadline;
    return BannerView{BannerVariant::syphonUnavailable, why, "", false, ""};
  }
  return std::nullopt;
}

// Said where it is seen: a hover-only hint left the window looking as if it tracked while only
// neutral values went out.
std::optional<BannerView> faceEngineBanner(const BannerInputs& in) {
  if (!in.faceEngineRefusal) return std::nullopt;
  const RefusalText text = describeRefusal(*in.faceEngineRefusal);
  BannerView banner{BannerVariant::faceEngineRefused, L10n::t("settings.tracking.face_engine_refused"),
                    text.paragraph(), false, ""};
  banner.command = text.command;
  return banner;
}

// The settings' Tracking tab said why while the main window said only "unavailable": the reason
// is given where the user is, with the way to the tab that tells it.
std::optional<BannerView> faceModelBanner(const BannerInputs& in) {
  if (in.faceEngineRefusal || in.faceModelUnusableText.empty()) return std::nullopt;
  return BannerView{BannerVariant::faceModelUnusable, L10n::t("settings.tracking.face_model_unusable"),
                    in.faceModelUnusableText, false, ""};
}

}  // namespace

bool runsFromInstalledLocation(const std::string& executablePath) {
  return InstallLocation::contains(executablePath);
}

std::vector<BannerView> presentBanners(const BannerInputs& in) {
  std::vector<BannerView> banners;
  auto add = [&banners](std::optional<BannerView> banner) {
    if (banner) banners.push_back(std::move(*banner));
  };
  if (!runsFromInstalledLocation(in.executablePath)) {
    banners.push_back({BannerVariant::moveToApplications, L10n::t("banner.move_to_applications"), "", false, ""});
  }
  add(faceEngineBanner(in));
  add(faceModelBanner(in));
  if (in.cameraDenied) banners.push_back({BannerVariant::cameraPermission, L10n::t("banner.camera_denied"), "", false, ""});
  if (!in.cameraSourceProblem.empty()) {
    banners.push_back({BannerVariant::cameraSourceProblem, L10n::t("banner.sample_clip_unreadable"), in.cameraSourceProblem,
                       false, ""});
  }
  const bool avatarStudio = in.useModeRaw == "avatarStudio";
  if (!avatarStudio) add(vtsBanner(in));
  if (in.estimatingIntrinsics || !in.intrinsicsMessage.empty()) {
    banners.push_back({BannerVariant::cameraIntrinsics,
                       in.intrinsicsMessage.empty() ? L10n::t("moge.estimating") : in.intrinsicsMessage, "",
                       in.estimatingIntrinsics, in.intrinsicsMessage});
  }
  if (avatarStudio) {
    const auto destination = enumFromRaw<AvatarVideoDestination>(in.avatarDestinationRaw);
    add(vcamBanner(in, destination));
    add(streamBanner(in, destination));
  }
  return banners;
}

}  // namespace kanvel
