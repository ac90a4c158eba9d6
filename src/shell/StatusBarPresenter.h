#pragma once

#include "shell/RuntimePorts.h"
#include "shell/StatusColor.h"

#include <optional>
#include <string>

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
  bool ifacialSending = false;
  std::string ifacialEndpoint;
  bool vmcSending = false;
  std::string vmcEndpoint;
  bool operator==(const StatusBarInputs&) const = default;
};

struct StatusChip {
  std::string text;
  std::string icon;
  std::string tooltipKey;
  bool operator==(const StatusChip&) const = default;
};

struct OutputChip {
  std::string text;
  StatusColor dot = StatusColor::gray;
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
