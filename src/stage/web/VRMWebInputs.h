#pragma once

#include "settings/AppEnumerations.h"
#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/TrackingSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kanvel {

// Everything the avatar page should show, gathered afresh at every rebuild of the web view.
struct VRMWebSettings {
  bool mirrored = true;
  std::string modelPath = "models/sample.vrm";
  std::string modelDisplayName = "sample.vrm";  // for the notice shown while the page loads the model
  int64_t modelEpoch = 0;
  double limbReturnPercent = 100.0;
  double limbEntryPercent = 100.0;
  double smoothingStrength = 0.15;
  bool poseTorsoEnabled = true;
  bool poseShoulderUpDown = true;
  std::string poseWristSource = "pose";
  int64_t frontResetTick = 0;
  int64_t debugDumpTick = 0;
  AvatarBackgroundMode backgroundMode = AvatarBackgroundMode::defaultBackground;
  std::string backgroundColorHex = "#1E1E1E";
  std::optional<std::string> backgroundImagePath;
  std::string emotionPatternsJSON = R"({"enabled":true,"rules":[]})";

  bool operator==(const VRMWebSettings&) const = default;
};

struct VRMWebInputs {
  VRMWebSettings settings;
  TrackingSnapshot snapshot;
  HandTrackingSnapshot handSnapshot;
};

}  // namespace kanvel
