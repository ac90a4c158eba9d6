/*
 * Turns tracker state into the text keys, colours and short strings that the status widgets draw.
 * The summary is judged from the model's flags, face presence and face count, while
 * trackingStatusKey works from the wording of the snapshot's status. The functions change no
 * shared state, so they can be called in any order.
 */
#include "shell/StatusTrackingPresenter.h"

#include "tracking/records/FacePresence.h"

#include "platform/text/TextUtil.h"
#include "settings/RefusalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kanvel {
namespace {

// The order of the tests is the priority: a held face is reported as holding even when the face
// count is 1, and estimating hides both. The status text and error message are read only while the
// bridge is not ready.
const char* summaryKey(const TrackingSnapshot& s, const TrackingModelFlags& flags) {
  // "Starting" would promise a capture that waits for the user.
  if (flags.awaitingDisclaimer && !flags.cameraRunning) return "tracking.awaiting_disclaimer";
  if (flags.bridgeReady) {
    if (flags.estimatingIntrinsics) return "tracking.estimating";
    if (facePresence(s) == FacePresence::held) return "tracking.holding";
    if (s.trackedFaceCount >= 1) return "tracking.active";
    if (s.faceSource == "Vision") return "tracking.detecting";
    if (flags.cameraRunning) return "tracking.lost";
    return "tracking.idle";
  }
  if (text::asciiLowercased(s.status).find("unavailable") != std::string::npos) return "tracking.unavailable";
  if (!s.errorMessage.empty()) return "tracking.unavailable";
  return "tracking.ready";
}

// Tests in nearly the same order as summaryKey, so a change of priority there belongs here too.
// Estimating has no colour of its own: the dot then shows whatever the face and camera tests give.
StatusColor dotColor(const TrackingSnapshot& s, const TrackingModelFlags& flags) {
  if (flags.awaitingDisclaimer && !flags.cameraRunning) return StatusColor::secondary;
  if (!flags.bridgeReady) return StatusColor::danger;
  if (facePresence(s) == FacePresence::held) return StatusColor::warning;
  if (s.trackedFaceCount >= 1) return StatusColor::success;
  if (flags.cameraRunning) return StatusColor::danger;
  return StatusColor::secondary;
}

}  // namespace

std::optional<std::string> trackingStatusKey(std::string_view status) {
  const std::string lower = text::asciiLowercased(status);
  // Holding comes first: "Tracking (FaceKit) (holding)" is a hold.
  if (lower.find("holding") != std::string::npos) return "tracking.holding";
  if (lower.starts_with("tracking")) return "tracking.active";
  if (lower.find("unavailable") != std::string::npos) return "tracking.unavailable";
  if (lower == "no tracked face") return "tracking.lost";
  if (lower.starts_with("waiting for")) return "tracking.ready";
  if (lower == "process failed") return "tracking.process_failed";
  // The engine's "… ready (52 blendshapes)" stands until the first frame: nothing is tracked yet.
  if (lower == "idle" || lower.find(" ready") != std::string::npos) return "tracking.idle";
  return std::nullopt;
}

std::optional<std::string> trackingStatusKey(const TrackingSnapshot& snapshot) {
  std::optional<std::string> key = trackingStatusKey(snapshot.status);
  // An unknown status gives an empty optional, which equals no key, so it passes through
  // unchanged.
  if (key == "tracking.ready" && !snapshot.errorMessage.empty()) return "tracking.unavailable";
  return key;
}

// Has to list each key summaryKey can return; one left out could be wider than the room a view
// reserved from this list.
const std::vector<const char*>& trackingSummaryKeys() {
  static const std::vector<const char*> keys = {"tracking.estimating", "tracking.holding", "tracking.active",
                                                "tracking.detecting",  "tracking.lost",    "tracking.idle",
                                                "tracking.unavailable", "tracking.ready", "tracking.awaiting_disclaimer"};
  return keys;
}

TrackingSummaryView presentTrackingSummary(const TrackingSnapshot& snapshot, const TrackingModelFlags& flags,
                                           const std::optional<files::RefusedFile>& engineRefusal,
                                           const std::string& faceModelUnusable) {
  std::string help;
  // A refused engine file is explained before an unusable model, and neither is mentioned once the
  // bridge is ready.
  if (!flags.bridgeReady && engineRefusal) help = refusalParagraph(*engineRefusal);
  else if (!flags.bridgeReady) help = faceModelUnusable;
  return {summaryKey(snapshot, flags), dotColor(snapshot, flags),
          flags.bridgeReady ? "a11y.facekit.ready" : "a11y.facekit.unavailable", help};
}

std::string fpsCellText(double rate, bool active) {
  if (!active || !std::isfinite(rate) || rate < 0.5) return " --";
  char buffer[16];
  // The cap at 999 keeps the text to three digits and well inside the buffer; 59.6 becomes " 60"
  // after padding.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::min(rate, 999.0), std::chars_format::fixed, 0).ptr;
  std::string text(buffer, end);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

FpsMeterView presentFpsMeter(const FpsMeterInputs& in) {
  // A non-empty reason blanks the hand cell whatever the rate is, but raises the warning only when
  // hand tracking is also asked for.
  const bool handsCannotRun = !in.handUnavailableText.empty();
  return {fpsCellText(in.faceFps, true), fpsCellText(in.handFps, in.handTrackingRuns && !handsCannotRun),
          fpsCellText(in.renderFps, in.showsVrmRenderFps), in.handUnavailableText, in.handTrackingRuns && handsCannotRun};
}

}  // namespace kanvel
