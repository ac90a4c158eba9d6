/*
 * Turns tracking preferences and the tracker's state into what the tracking pane shows, and
 * retunes while the pane is on screen. appear() and disappear() bracket the time in which
 * preference changes have an effect here. The read-outs and the enablement are computed from the
 * current values at each call, and only the wording of a refused face engine is cached.
 */
#include "preferences/TrackingPanePresenter.h"

#include "settings/L10n.h"
#include "settings/RefusalText.h"
#include "tracking/facetracker/FaceModelFailureText.h"
#include "tracking/facetracker/HandTrackingStatusText.h"

namespace kanvel {
namespace {

// Milliseconds that a setting of 100 percent stands for in the read-outs; smaller percentages
// scale linearly.
constexpr double kLimbReturnMsAtFull = 500;
constexpr double kLimbEntryMsAtFull = 250;
constexpr double kSmoothingOffBelow = 0.01;

// For example, 50 percent with 500 ms at full gives 50 * 500 / 100 = 250 ms, and with 250 ms at
// full it gives 125 ms.
std::string limbText(double percent, double msAtFull) {
  return L10n::format("%.0f%% (~%.0f ms)", {percent, percent * msAtFull / 100});
}

}  // namespace

TrackingPanePresenter::TrackingPanePresenter(AppPreferences& preferences, TrackingSnapshotSource& tracker,
                                             TrackingTuningEngine& tuning)
    : preferences_(preferences), tracker_(tracker), tuning_(tuning) {}

void TrackingPanePresenter::appear() {
  // A second call without disappear() between would only retune again and replace the connections,
  // so it does nothing.
  if (shown_) return;
  shown_ = true;
  holdConnection_ = preferences_.faceLossHoldSeconds.signalChanged.connect(
      [this](double) { tracker_.applyTrackingPreferences(preferences_); });
  smoothingConnection_ = preferences_.smoothingStrength.signalChanged.connect([this](double) { applyTuning(); });
  // Smoothing may have changed while the pane was off screen and nothing was connected, so the
  // tuning is brought up to date once here.
  applyTuning();
}

// Assigning empty connections drops the two handlers, and clearing shown_ lets the next appear()
// connect them again.
void TrackingPanePresenter::disappear() {
  shown_ = false;
  holdConnection_ = {};
  smoothingConnection_ = {};
}

TrackingPanePresenter::Enablement TrackingPanePresenter::enablementFor(std::string_view useModeRaw, bool handTracking,
                                                                       bool poseTracking, bool handTrackingAvailable) {
  // A default Enablement has every flag false, whatever the mode and the switches say. With the
  // library present, faceLink and both switches on give false, false, true, true; avatarStudio
  // with hand tracking off gives true, false, false, false.
  if (!handTrackingAvailable) return Enablement{};
  const bool avatarStudio = useModeRaw == rawValue(AppUseMode::avatarStudio);
  // The shoulder and wrist rows follow the two switches only: the mode greys out the switches themselves.
  return Enablement{avatarStudio, avatarStudio && handTracking, poseTracking && handTracking, poseTracking && handTracking};
}

TrackingPanePresenter::Enablement TrackingPanePresenter::enablement() const {
  return enablementFor(preferences_.useModeRaw.get(), preferences_.handTrackingEnabled.get(),
                       preferences_.poseTrackingEnabled.get(), !tracker_.handTrackingUnavailability().has_value());
}

std::optional<TrackingPanePresenter::Unavailable> TrackingPanePresenter::handTrackingUnavailable() const {
  const auto why = tracker_.handTrackingUnavailability();
  if (!why) return std::nullopt;
  // A command is offered only when the library was refused; for other reasons it stays empty.
  return Unavailable{L10n::t("facetracker.handTracking.unavailable"), handTrackingUnavailableDetail(*why),
                     why->libraryRefused ? describeRefusal(*why->libraryRefused).command : std::string()};
}

std::optional<TrackingPanePresenter::Unavailable> TrackingPanePresenter::faceModelUnusable() const {
  const auto failure = tracker_.faceModelFailure();
  if (!failure) return std::nullopt;
  return Unavailable{L10n::t("settings.tracking.face_model_unusable"), faceModelUnusableDetail(*failure)};
}

// Returns none as soon as the tracker reports no refusal, but keeps the cached words, so the same
// refusal coming back in the same language reuses them.
std::optional<TrackingPanePresenter::EngineRefused> TrackingPanePresenter::faceEngineRefused() const {
  const auto refused = tracker_.faceEngineRefusal();
  if (!refused) return std::nullopt;
  const std::filesystem::path language = L10n::localizationBundle();
  // The empty cache is tested first, because the other two conditions read through it. The
  // language is part of the key since the title is translated: without it, a switch of language
  // would leave the old wording in place.
  if (!refusalWords_ || refusalWords_->refused != *refused || refusalWords_->language != language) {
    const RefusalText text = describeRefusal(*refused);
    refusalWords_ = RefusalWords{*refused, language,
                                 {L10n::t("settings.tracking.face_engine_refused"), text.paragraph(), text.command}};
  }
  return refusalWords_->words;
}

std::string TrackingPanePresenter::faceLossHoldText(double seconds) { return L10n::format("%.1f s", {seconds}); }
std::string TrackingPanePresenter::limbReturnText(double percent) { return limbText(percent, kLimbReturnMsAtFull); }
std::string TrackingPanePresenter::limbEntryText(double percent) { return limbText(percent, kLimbEntryMsAtFull); }

// Strength is a fraction, so 0.35 reads as 35%. Anything under 0.01 reads as off: 0.004 would
// otherwise show as 0%.
std::string TrackingPanePresenter::smoothingText(double strength) {
  if (strength < kSmoothingOffBelow) return L10n::t("settings.tracking.smoothing_off");
  return L10n::format("%.0f%%", {strength * 100});
}

std::string TrackingPanePresenter::faceLossHoldText() const { return faceLossHoldText(preferences_.faceLossHoldSeconds.get()); }
std::string TrackingPanePresenter::limbReturnText() const { return limbReturnText(preferences_.limbReturnPercent.get()); }
std::string TrackingPanePresenter::limbEntryText() const { return limbEntryText(preferences_.limbEntryPercent.get()); }
std::string TrackingPanePresenter::smoothingText() const { return smoothingText(preferences_.smoothingStrength.get()); }

void TrackingPanePresenter::resetUpperBodyFront() {
  // Incrementing announces the store's change itself; the avatar stage reacts to the new count.
  preferences_.upperBodyFrontResetTick.increment();
}

// The engine's per-frame step without the pipeline's Dudadu Zivode override, so the filters take
// the new strength before the next frame arrives.
void TrackingPanePresenter::applyTuning() {
  // The smoothing returns a new snapshot, the blink correction then changes that copy in place,
  // and only the finished result is handed to the engine. Since tuned is moved from in the last
  // step, nothing may use it afterwards.
  TrackingSnapshot tuned = tuning_.applyHeadSmoothing(tracker_.snapshot(), preferences_.smoothingStrength.get(), 1.0f);
  tuning_.applyEyeBlinkCorrection(tuned);
  tuning_.setTunedSnapshot(std::move(tuned));
}

}  // namespace kanvel
