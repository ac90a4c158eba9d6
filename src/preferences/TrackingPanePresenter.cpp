#include "preferences/TrackingPanePresenter.h"

#include "settings/L10n.h"
#include "settings/RefusalText.h"
#include "tracking/facetracker/HandTrackingStatusText.h"

namespace kanvel {
namespace {

constexpr double kLimbReturnMsAtFull = 500;
constexpr double kLimbEntryMsAtFull = 250;
constexpr double kSmoothingOffBelow = 0.01;

const char* problemKey(FaceModelFailure::Problem problem) {
  switch (problem) {
    case FaceModelFailure::Problem::missing: return "settings.tracking.face_model.missing";
    case FaceModelFailure::Problem::notAFile: return "settings.tracking.face_model.not_a_file";
    case FaceModelFailure::Problem::unopenable: return "settings.tracking.face_model.unopenable";
    case FaceModelFailure::Problem::unreadable: return "settings.tracking.face_model.unreadable";
    case FaceModelFailure::Problem::otherGraph: return "settings.tracking.face_model.other_graph";
    case FaceModelFailure::Problem::unknown: break;
  }
  return "settings.tracking.face_model.unknown";
}

std::string limbText(double percent, double msAtFull) {
  return L10n::format("%.0f%% (~%.0f ms)", {percent, percent * msAtFull / 100});
}

// What stands where the model should be, in the words the hand bundles use ("is a link to /dev/zero,
// a character device, not a regular file").
std::string standingText(const files::NotARegularFile& what) {
  using Kind = files::NotARegularFile::Kind;
  const char* kindKey = "settings.tracking.face_model.kind.other";
  switch (what.kind) {
    case Kind::directory: kindKey = "settings.tracking.face_model.kind.directory"; break;
    case Kind::characterDevice: kindKey = "settings.tracking.face_model.kind.character_device"; break;
    case Kind::blockDevice: kindKey = "settings.tracking.face_model.kind.block_device"; break;
    case Kind::namedPipe: kindKey = "settings.tracking.face_model.kind.named_pipe"; break;
    case Kind::socket: kindKey = "settings.tracking.face_model.kind.socket"; break;
    case Kind::other: break;
  }
  if (what.linkTarget && !what.linkTarget->empty())
    return L10n::t("settings.tracking.face_model.link_to_fmt", what.linkTarget->string(), L10n::t(kindKey));
  if (what.kind == Kind::directory) return L10n::t("settings.tracking.face_model.directory");
  return L10n::t("settings.tracking.face_model.is_fmt", L10n::t(kindKey));
}

std::string problemText(const FaceModelFailure& failure) {
  if (failure.problem == FaceModelFailure::Problem::notAFile && failure.standing) return standingText(*failure.standing);
  if (failure.problem == FaceModelFailure::Problem::unopenable && !failure.detail.empty())
    return L10n::t("settings.tracking.face_model.unopenable_fmt", failure.detail);
  return L10n::t(problemKey(failure.problem));
}

}  // namespace

TrackingPanePresenter::TrackingPanePresenter(AppPreferences& preferences, TrackingSnapshotSource& tracker,
                                             TrackingTuningEngine& tuning)
    : preferences_(preferences), tracker_(tracker), tuning_(tuning) {}

void TrackingPanePresenter::appear() {
  if (shown_) return;
  shown_ = true;
  holdConnection_ = preferences_.faceLossHoldSeconds.signalChanged.connect(
      [this](double) { tracker_.applyTrackingPreferences(preferences_); });
  smoothingConnection_ = preferences_.smoothingStrength.signalChanged.connect([this](double) { applyTuning(); });
  applyTuning();
}

void TrackingPanePresenter::disappear() {
  shown_ = false;
  holdConnection_ = {};
  smoothingConnection_ = {};
}

TrackingPanePresenter::Enablement TrackingPanePresenter::enablementFor(std::string_view useModeRaw, bool handTracking,
                                                                       bool poseTracking, bool handTrackingAvailable) {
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
  return Unavailable{L10n::t("facetracker.handTracking.unavailable"), handTrackingUnavailableDetail(*why),
                     why->libraryRefused ? describeRefusal(*why->libraryRefused).command : std::string()};
}

// The runtime speaks English only: its words come after what failed has been said in the user's
// language. The system's reason a file cannot be opened is part of what failed.
std::string TrackingPanePresenter::faceModelUnusableDetail(const FaceModelFailure& failure) {
  std::string text = L10n::t("settings.tracking.face_model_unusable_fmt", failure.file.string(), problemText(failure));
  const bool runtimeWords = failure.problem != FaceModelFailure::Problem::unopenable && !failure.detail.empty();
  if (runtimeWords) text += "\n" + L10n::t("settings.tracking.face_model.runtime_said_fmt", failure.detail);
  return text + "\n" + L10n::t("settings.tracking.face_model.fix");
}

std::optional<TrackingPanePresenter::Unavailable> TrackingPanePresenter::faceModelUnusable() const {
  const auto failure = tracker_.faceModelFailure();
  if (!failure) return std::nullopt;
  return Unavailable{L10n::t("settings.tracking.face_model_unusable"), faceModelUnusableDetail(*failure)};
}

std::optional<TrackingPanePresenter::EngineRefused> TrackingPanePresenter::faceEngineRefused() const {
  const auto refused = tracker_.faceEngineRefusal();
  if (!refused) return std::nullopt;
  const std::filesystem::path language = L10n::localizationBundle();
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
  TrackingSnapshot tuned = tuning_.applyHeadSmoothing(tracker_.snapshot(), preferences_.smoothingStrength.get(), 1.0f);
  tuning_.applyEyeBlinkCorrection(tuned);
  tuning_.setTunedSnapshot(std::move(tuned));
}

}  // namespace kanvel
