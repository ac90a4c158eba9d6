/*
 * Computes what the status bar displays from one plain set of inputs, without touching a widget.
 * The use mode decides the branch: avatar studio gets the avatar output chip, while any other
 * value gets the output chip and its control, both worked out for the same resolved protocol.
 * Longer chip texts are cut into parts marked as kept or giving way, with the whole text beside
 * them. The result is a value that StatusBarWidget compares with the last one.
 */
#include "shell/StatusBarPresenter.h"

#include "settings/AppEnumerations.h"
#include "settings/L10n.h"
#include "settings/TrackingOutputProtocol.h"
#include "tracking/camera/CameraStatusText.h"

#include <charconv>

namespace kanvel {
namespace {

// An int needs at most 11 characters with its sign, so the buffer holds any value and the
// conversion cannot run out of room. No digit grouping is added: 1920 stays "1920".
std::string decimal(int value) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// The camera's name keeps; its format and then the selection mode give way first.
StatusChip cameraChip(const StatusBarInputs& in) {
  StatusChip chip{{}, "camera-web-symbolic", "settings.camera.open_help", {}};
  // Without a device name there is no format to show, and the status message takes its place as
  // one part that may give way.
  if (in.cameraDeviceName.empty()) {
    chip.text = cameraStatusText(in.cameraStatusMessage);
    chip.parts = {{chip.text, false}};
    return chip;
  }
  const std::string rest =
      " \u00B7 " + decimal(in.cameraWidth) + "\u00D7" + decimal(in.cameraHeight) + " \u00B7 " +
      L10n::t(in.cameraSelectionManual ? "settings.camera.selection_manual" : "settings.camera.selection_automatic");
  // For a camera "Cam" at 1280 by 720 the text begins "Cam · 1280×720 · ", with "Cam" the only
  // part that keeps.
  chip.text = in.cameraDeviceName + rest;
  chip.parts = {{in.cameraDeviceName, true}, {rest, false}};
  return chip;
}

// The text of `key` around `endpoint`, in parts: the endpoint keeps, the words on either side (in
// whatever order the language puts them) give way.
std::vector<TextPart> partsAround(std::string_view key, const std::string& endpoint) {
  // A control character takes the endpoint's place during translation, so its position can be
  // found whatever the word order. Searching for the endpoint itself could hit the same letters
  // elsewhere, or the very start when it is empty.
  static const std::string kMarker = "\x1F";
  const std::string shaped = L10n::t(key, kMarker);
  const size_t at = shaped.find(kMarker);
  // A text with no place for the endpoint is used whole, as one part that gives way.
  if (at == std::string::npos) return {{L10n::t(key, endpoint), false}};
  std::vector<TextPart> parts;
  // Empty sides are left out: a text that starts with the endpoint has no part before it.
  if (at > 0) parts.push_back({shaped.substr(0, at), false});
  parts.push_back({endpoint, true});
  if (at + kMarker.size() < shaped.size()) parts.push_back({shaped.substr(at + kMarker.size()), false});
  return parts;
}

// A protocol's state alone ("VTube Studio: off"): the state after the colon is what a performer
// checks, so the protocol's name before it gives way first.
std::vector<TextPart> stateParts(const std::string& text) {
  static constexpr std::string_view kColon = ": ";
  // In "VTube Studio: off" the colon is at 12, so the text is cut at 14 into "VTube Studio: " and
  // "off". Without a colon and space, or with nothing after them, it stays one part.
  const size_t at = text.find(kColon);
  if (at == std::string::npos || at + kColon.size() >= text.size()) return {{text, false}};
  return {{text.substr(0, at + kColon.size()), false}, {text.substr(at + kColon.size()), true}};
}

std::string joined(const std::vector<TextPart>& parts) {
  std::string text;
  for (const TextPart& part : parts) text += part.text;
  return text;
}

// An unknown stored value is shown as the virtual camera. The chip has no parts, so its whole text
// keeps.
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
  return {L10n::t(key), icon, "settings.avatar_output.open_help", {}};
}

std::vector<TextPart> vtsStatusParts(const StatusBarInputs& in) {
  switch (in.vtsStatus) {
    case VTubeStudioStatusKind::disconnected:
      // While the user's wish to be connected stands, the chip names the endpoint; otherwise only
      // the state.
      return in.vtsPreferConnected ? partsAround("output.vts.off_endpoint", in.vtsEndpoint) : stateParts(L10n::t("output.vts.off"));
    case VTubeStudioStatusKind::connecting: return partsAround("output.vts.connecting", in.vtsEndpoint);
    case VTubeStudioStatusKind::waitingForPermission: return stateParts(L10n::t("output.vts.waiting"));
    case VTubeStudioStatusKind::authenticated: return partsAround("output.vts.connected", in.vtsEndpoint);
    case VTubeStudioStatusKind::error: return stateParts(L10n::t("output.vts.error"));
    case VTubeStudioStatusKind::retrying: return stateParts(L10n::t("vts.chip.retrying", in.vtsRetryIn));
  }
  return {};
}

OutputChip outputChip(TrackingOutputProtocol protocol, const StatusBarInputs& in) {
  auto chip = [&in](std::vector<TextPart> parts, bool running) {
    // A running output without a face engine sends the rest pose: green and "sending" alone read as
    // if the performer's face went out.
    if (running && in.faceEngineOff) {
      parts.push_back({" \u00B7 " + L10n::t("output.no_face_tracked"), true});
      // Braces evaluate left to right, so joined reads the parts before they are moved out.
      return OutputChip{joined(parts), StatusColor::warning, std::move(parts)};
    }
    return OutputChip{joined(parts), running ? StatusColor::success : StatusColor::gray, std::move(parts)};
  };
  switch (protocol) {
    case TrackingOutputProtocol::vtsAPI:
      // Only an authenticated client counts as running; connecting, waiting and retrying leave the
      // dot gray.
      return chip(vtsStatusParts(in), in.vtsStatus == VTubeStudioStatusKind::authenticated);
    case TrackingOutputProtocol::iFacialMocapUDP:
      return chip(in.ifacialSending ? partsAround("output.ifacial.on", in.ifacialEndpoint) : stateParts(L10n::t("output.ifacial.off")),
                  in.ifacialSending);
    case TrackingOutputProtocol::vmc:
      return chip(in.vmcSending ? partsAround("output.vmc.on", in.vmcEndpoint) : stateParts(L10n::t("output.vmc.off")), in.vmcSending);
  }
  return {};
}

ProtocolControl protocolControl(TrackingOutputProtocol protocol, const StatusBarInputs& in) {
  switch (protocol) {
    case TrackingOutputProtocol::vtsAPI:
      switch (in.vtsStatus) {
        case VTubeStudioStatusKind::connecting:
        case VTubeStudioStatusKind::waitingForPermission:
          // Disabled and without an action: the button waits for the attempt to end.
          return {"button.vts.disconnect", "help.vts.connect", StatusColor::danger, false, ProtocolAction::none};
        case VTubeStudioStatusKind::authenticated:
          return {"button.vts.disconnect", "help.vts.connect", StatusColor::danger, true, ProtocolAction::disconnectVTS};
        case VTubeStudioStatusKind::disconnected:
        case VTubeStudioStatusKind::error:
          return {"button.vts.connect", "help.vts.connect", StatusColor::accent, true, ProtocolAction::connectVTS};
        // "Connect" would read as if nothing were under way while the client tries again by itself.
        case VTubeStudioStatusKind::retrying:
          return {"vts.button.stop_retrying", "vts.help.stop_retrying", StatusColor::danger, true,
                  ProtocolAction::disconnectVTS};
      }
      break;
    case TrackingOutputProtocol::iFacialMocapUDP:
      // Title and tint follow the sending state, while the action is the same toggle either way.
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
  view.camera = cameraChip(in);
  if (avatarStudio) {
    view.avatarOutput = avatarOutputChip(in.avatarDestinationRaw);
  } else {
    const TrackingOutputProtocol protocol = resolvedTrackingOutputProtocol(in.outputProtocolRaw);
    view.output = outputChip(protocol, in);
    view.control = protocolControl(protocol, in);
  }
  // Compared as raw text, so any value but this one, even an unknown one, sets the flag in avatar
  // studio.
  view.showsVrmRenderFps = avatarStudio && in.visualizationModeRaw != "2D Overlay";
  return view;
}

}  // namespace kanvel
