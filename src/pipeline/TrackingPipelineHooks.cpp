#include "pipeline/TrackingPipelineHooks.h"

#include "pipeline/EmotionPatternTicker.h"
#include "pipeline/ExpressionMappingController.h"
#include "pipeline/ExpressionRemapper.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "tracking/records/TrackingSnapshotSource.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/VTubeStudioTrackingSink.h"
#include "settings/AppPreferences.h"
#include "settings/TrackingOutputProtocol.h"
#include "pipeline/PanelLiveMeterStore.h"

#include <algorithm>

namespace kanvel {

namespace {

int64_t gMountCount = 0;

bool isAvatarStudio(const AppPreferences& preferences) {
  return enumFromRaw<AppUseMode>(preferences.useModeRaw.get()) == AppUseMode::avatarStudio;
}

TrackingOutputProtocol resolvedProtocol(const AppPreferences& preferences) {
  return resolvedTrackingOutputProtocol(preferences.outputProtocolRaw.get());
}

}  // namespace

TrackingPipelineHooks::TrackingPipelineHooks(Shared shared) : shared_(shared) {}

TrackingPipelineHooks::~TrackingPipelineHooks() {
  if (mounted_) unmount();
}

int64_t TrackingPipelineHooks::mountCount() { return gMountCount; }

void TrackingPipelineHooks::mount() {
  // A second mount of the same element would count one window twice.
  if (mounted_) return;
  mounted_ = true;
  ++gMountCount;
  shared_.motion60.start();
  shared_.model.start(shared_.preferences);

  lastSnapshot_ = shared_.model.snapshot();
  AppPreferences& p = shared_.preferences;
  connections_.push_back(shared_.model.signalSnapshotChanged.connect(
      [this](const TrackingSnapshot& snapshot) { onSnapshotChanged(snapshot); }));
  connections_.push_back(p.faceLossHoldSeconds.signalChanged.connect([this](double) { applyTrackingPreferences(); }));
  connections_.push_back(p.handTrackingEnabled.signalChanged.connect([this](bool) { applyTrackingPreferences(); }));
  connections_.push_back(p.poseTrackingEnabled.signalChanged.connect([this](bool) { applyTrackingPreferences(); }));
}

void TrackingPipelineHooks::unmount() {
  if (mounted_) {
    mounted_ = false;
    connections_.clear();
    lastSnapshot_.reset();
    gMountCount = std::max<int64_t>(0, gMountCount - 1);
  } else if (gMountCount > 0) {
    // Not this element's mount to give back: another window's tracking keeps running.
    return;
  }
  if (gMountCount == 0) {
    shared_.motion60.stop();
    shared_.model.stop();
  }
}

void TrackingPipelineHooks::onSnapshotChanged(const TrackingSnapshot& snapshot) {
  if (lastSnapshot_ && *lastSnapshot_ == snapshot) return;
  lastSnapshot_ = snapshot;
  runChain(snapshot);
}

void TrackingPipelineHooks::applyTrackingPreferences() { shared_.model.applyTrackingPreferences(shared_.preferences); }

void TrackingPipelineHooks::runChain(const TrackingSnapshot& snapshot) {
  const AppPreferences& preferences = shared_.preferences;
  const bool avatarStudio = isAvatarStudio(preferences);

  // Dudadu Zivode drives the avatar from raw motion: head smoothing is forced off there.
  TrackingSnapshot tuned = shared_.tuning.process(snapshot, preferences,
                                                  avatarStudio ? std::optional<double>(0.0) : std::nullopt);

  // VTube Studio applies its own per-model mapping, so it gets the unremapped snapshot.
  const bool remap = avatarStudio || resolvedProtocol(preferences) != TrackingOutputProtocol::vtsAPI;
  TrackingSnapshot remapped;
  if (remap) remapped = ExpressionRemapper::apply(tuned, shared_.expressionMapping.profile());
  const TrackingSnapshot& final = remap ? remapped : tuned;

  shared_.motion60.setTarget(final);
  // The meters hold the tuned values from before remapping; once remapped, `tuned` is no longer needed.
  if (remap) shared_.meterStore.write(std::move(tuned));
  else shared_.meterStore.write(tuned);
  shared_.emotionPatterns.tick(final);
  if (avatarStudio) return;
  if (resolvedProtocol(preferences) == TrackingOutputProtocol::vtsAPI) {
    shared_.vts.sendTracking(final, preferences.injectARKitCustomParams.get());
  }
}

}  // namespace kanvel
