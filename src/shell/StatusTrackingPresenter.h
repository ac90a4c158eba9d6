#pragma once

#include "shell/StatusColor.h"
#include "tracking/records/TrackingSnapshot.h"

#include "platform/files/TrustedLibrary.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel {

// The tracker model's flags the summary reads beside the snapshot.
struct TrackingModelFlags {
  bool bridgeReady = false;
  bool estimatingIntrinsics = false;
  bool cameraRunning = false;
  // The first-run disclaimer is not accepted yet: nothing is captured or tracked until it is.
  bool awaitingDisclaimer = false;
  bool operator==(const TrackingModelFlags&) const = default;
};

struct TrackingSummaryView {
  std::string textKey;
  StatusColor dot = StatusColor::secondary;
  std::string dotLabelKey;
  std::string help;  // the summary's help: why the face engine is off and what puts it right, or ""
  bool operator==(const TrackingSummaryView&) const = default;
};

// `faceModelUnusable`: why a model file of the face engine cannot be used, worded; "" when none is.
TrackingSummaryView presentTrackingSummary(const TrackingSnapshot& snapshot, const TrackingModelFlags& flags,
                                           const std::optional<files::RefusedFile>& engineRefusal = std::nullopt,
                                           const std::string& faceModelUnusable = "");
// Every text key the summary may show, for a view that keeps room for the longest.
const std::vector<const char*>& trackingSummaryKeys();

// The key of the words for a snapshot's status ("Tracking (FaceKit)", "Holding last frame", …),
// which the tracker keeps in fixed English for its records and dumps; none for a status it does not
// know (shown as it is).
std::optional<std::string> trackingStatusKey(std::string_view status);
// The same for a whole snapshot: an engine that failed to start keeps its frames "waiting" with the
// failure beside them, which is no start under way but face tracking that cannot run.
std::optional<std::string> trackingStatusKey(const TrackingSnapshot& snapshot);

// A rate as three characters: the nearest whole number (ties to even) up to 999, or " --" when the
// cell is inactive or the rate is below 0.5 or not finite. Never depends on the process locale.
std::string fpsCellText(double rate, bool active);

struct FpsMeterView {
  std::string face;
  std::string hand;
  std::string render;
  // Why hands cannot be tracked on this machine (the hand cell's help), "" when they can.
  std::string handNote;
  // Hand tracking is asked for but cannot run: the hand cell is marked as a warning.
  bool handWarning = false;
  bool operator==(const FpsMeterView&) const = default;
};

struct FpsMeterInputs {
  double faceFps = 0;
  double handFps = 0;
  double renderFps = 0;
  bool handTrackingRuns = false;  // Dudadu Zivode with hand tracking on
  bool showsVrmRenderFps = false;
  std::string handUnavailableText;  // "" while hand tracking can run
};

FpsMeterView presentFpsMeter(const FpsMeterInputs& inputs);

}  // namespace kanvel
