#include "shell/StatusBarPresenter.h"

#include "settings/AppEnumerations.h"
#include "settings/L10n.h"
#include "settings/TrackingOutputProtocol.h"

#include <charconv>

namespace kanvel {
namespace {

std::string decimal(int value) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string cameraLabel(const StatusBarInputs& in) {
  if (in.cameraDeviceName.empty()) return in.cameraStatusMessage;
  return in.cameraDeviceName + " \u00B7 " + decimal(in.cameraWidth) + "\u00D7" + decimal(in.cameraHeight) + " \u00B7 " +
         L10n::t(in.cameraSelectionManual ? "settings.camera.selection_manual" : "settings.camera.selection_automatic");
}

StatusChip avatarOutputChip(const std::string& raw) {
  const auto destination = enumFromRaw<AvatarVideoDestination>(raw).value_or(AvatarVideoDestination::virtualCamera);
  const char* key = "avatar.destination.virtual_camera";
  const char* icon = "camera-video-symbolic";
  switch (destination) {
    case AvatarVideoDestination::none: key = "avatar.destination.none"; icon = "view-reveal-symbolic"; break;
    case AvatarVideoDestination::virtualCamera: break;
    case AvatarVideoDestination::ndi: key = "avatar.destination.ndi"; icon = "network-wired-symbolic"; break;
    case AvatarVideoDestination::syphon: key = "avatar.destination.syphon"; icon = "view-dual-symbolic"; break;
  }
  return {L10n::t(key), icon, "settings.avatar_output.open_help"};
}

std::string vtsStatusLabel(const StatusBarInputs& in) {
  switch (in.vtsStatus) {
    case VTubeStudioStatusKind::disconnected:
      return in.vtsPreferConnected ? L10n::t("output.vts.off_endpoint", in.vtsEndpoint) : L10n::t("output.vts.off");
    case VTubeStudioStatusKind::connecting: return L10n::t("output.vts.connecting", in.vtsEndpoint);
    case VTubeStudioStatusKind::waitingForPermission: return L10n::t("output.vts.waiting");
    case VTubeStudioStatusKind::authenticated: return L10n::t("output.vts.connected", in.vtsEndpoint);
    case VTubeStudioStatusKind::error: return L10n::t("output.vts.error");
  }
  return {};
}

OutputChip outputChip(TrackingOutputProtocol protocol, const StatusBarInputs& in) {
  auto dot = [](bool running) { return running ? StatusColor::success : StatusColor::gray; };
  switch (protocol) {
    case TrackingOutputProtocol::vtsAPI:
      return {vtsStatusLabel(in), dot(in.vtsStatus == VTubeStudioStatusKind::authenticated)};
    case TrackingOutputProtocol::iFacialMocapUDP:
      return {in.ifacialSending ? L10n::t("output.ifacial.on", in.ifacialEndpoint) : L10n::t("output.ifacial.off"),
              dot(in.ifacialSending)};
    case TrackingOutputProtocol::vmc:
      return {in.vmcSending ? L10n::t("output.vmc.on", in.vmcEndpoint) : L10n::t("output.vmc.off"), dot(in.vmcSending)};
  }
  return {};
}

ProtocolControl protocolControl(TrackingOutputProtocol protocol, const StatusBarInputs& in) {
  switch (protocol) {
    case TrackingOutputProtocol::vtsAPI:
      switch (in.vtsStatus) {
        case VTubeStudioStatusKind::connecting:
        case VTubeStudioStatusKind::waitingForPermission:
          return {"button.vts.disconnect", "help.vts.connect", StatusColor::danger, false, ProtocolAction::none};
        case VTubeStudioStatusKind::authenticated:
          return {"button.vts.disconnect", "help.vts.connect", StatusColor::danger, true, ProtocolAction::disconnectVTS};
        case VTubeStudioStatusKind::disconnected:
        case VTubeStudioStatusKind::error:
          return {"button.vts.connect", "help.vts.connect", StatusColor::accent, true, ProtocolAction::connectVTS};
      }
      break;
    case TrackingOutputProtocol::iFacialMocapUDP:
      return {in.ifacialSending ? "button.udp.stop" : "button.udp.start", "help.udp.toggle",
              in.ifacialSending ? StatusColor::danger : StatusColor::accent, true, ProtocolAction::toggleIFacialMocap};
    case TrackingOutputProtocol::vmc:
      return {in.vmcSending ? "button.vmc.stop" : "button.vmc.start", "help.vmc.toggle",
              in.vmcSending ? StatusColor::danger : StatusColor::accent, true, ProtocolAction::toggleVMC};
  }
  return {};
}

}  // namespace

StatusBarView presentStatusBar(const StatusBarInputs& in) {
  const bool avatarStudio = in.useModeRaw == "avatarStudio";
  StatusBarView view;
  view.useModeText = L10n::t(avatarStudio ? "use_mode.avatar_studio" : "use_mode.face_link");
  view.useModeIcon = avatarStudio ? "avatar-default-symbolic" : "network-wireless-symbolic";
  view.camera = {cameraLabel(in), "camera-web-symbolic", "settings.camera.open_help"};
  if (avatarStudio) {
    view.avatarOutput = avatarOutputChip(in.avatarDestinationRaw);
  } else {
    const TrackingOutputProtocol protocol = resolvedTrackingOutputProtocol(in.outputProtocolRaw);
    view.output = outputChip(protocol, in);
    view.control = protocolControl(protocol, in);
  }
  view.showsVrmRenderFps = avatarStudio && in.visualizationModeRaw != "2D Overlay";
  return view;
}

}  // namespace kanvel
