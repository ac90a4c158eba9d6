#pragma once

#include "shell/RuntimePorts.h"
#include "shell/StatusColor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// What the status bar reads, copied out of the settings store, the camera and the outputs.
struct StatusBarInputs {
  std::string useModeRaw;
  std::string visualizationModeRaw;
  std::string outputProtocolRaw;
  std::string avatarDestinationRaw;
  std::string cameraDeviceName;
  int cameraWidth = 0;
  int cameraHeight = 0;
  bool cameraSelectionManual = true;
  std::string cameraStatusMessage;
  VTubeStudioStatusKind vtsStatus = VTubeStudioStatusKind::disconnected;
  bool vtsPreferConnected = false;
  std::string vtsEndpoint;
  int64_t vtsRetryIn = 0;  // retrying only: the whole seconds before the next try
  bool ifacialSending = false;
  std::string ifacialEndpoint;
  bool vmcSending = false;
  std::string vmcEndpoint;
  // The face engine could not start: an output that runs sends only neutral values.
  bool faceEngineOff = false;
  bool operator==(const StatusBarInputs&) const = default;
};

// A piece of a chip's text. When the bar is short of room, the pieces that do not keep shorten
// first, so what a performer checks (the camera's name, the host and port) stays readable.
struct TextPart {
  std::string text;
  bool keeps = false;
  bool operator==(const TextPart&) const = default;
};

struct StatusChip {
  std::string text;  // whole, for the tooltip and the accessible label
  std::string icon;
  std::string tooltipKey;
  std::vector<TextPart> parts;  // the text as drawn; empty: the whole text keeps
  bool operator==(const StatusChip&) const = default;
};

struct OutputChip {
  std::string text;
  StatusColor dot = StatusColor::gray;
  std::vector<TextPart> parts;
  bool operator==(const OutputChip&) const = default;
};

enum class ProtocolAction { none, connectVTS, disconnectVTS, toggleIFacialMocap, toggleVMC };

struct ProtocolControl {
  std::string titleKey;
  std::string tooltipKey;
  StatusColor tint = StatusColor::accent;
  bool enabled = true;
  ProtocolAction action = ProtocolAction::none;
  bool operator==(const ProtocolControl&) const = default;
};

// Every text, symbol, colour and enablement of the bar, as one value: the bar redraws only when it
// changes.
struct StatusBarView {
  std::string useModeText;
  std::string useModeIcon;
  StatusChip camera;
  std::optional<StatusChip> avatarOutput;    // Dudadu Zivode only
  std::optional<OutputChip> output;          // Face Link only
  std::optional<ProtocolControl> control;    // Face Link only
  bool showsVrmRenderFps = false;
  bool operator==(const StatusBarView&) const = default;
};

StatusBarView presentStatusBar(const StatusBarInputs& inputs);

}  // namespace kanvel
