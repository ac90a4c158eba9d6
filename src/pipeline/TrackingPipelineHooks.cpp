/*
 * Runs the tracker while mounted and sends each snapshot that differs from the last one through a
 * fixed chain: tuning, optional remapping, then the interpolator target, the meters, the emotion
 * patterns and, if routed, VTube Studio. mount() starts the interpolator before the tracker and
 * connects the signals last; unmount() drops the connections before it stops either. Preference
 * signals bypass the chain and only hand the settings to the tracker again.
 */
#include "pipeline/TrackingPipelineHooks.h"

#include "pipeline/EmotionPatternTicker.h"
#include "pipeline/ExpressionMappingController.h"
#include "pipeline/ExpressionRemapper.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "tracking/records/TrackingSnapshotSource.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/VTubeStudioTrackingSink.h"
#include "settings/AppPreferences.h"
#include "pipeline/PanelLiveMeterStore.h"

namespace kanvel {

TrackingPipelineHooks::TrackingPipelineHooks(Shared shared) : shared_(shared) {}

TrackingPipelineHooks::~TrackingPipelineHooks() {
  if (mounted_) unmount();
}

void TrackingPipelineHooks::mount() {
  // A second mount of the same element would start tracking twice.
  if (mounted_) return;
  mounted_ = true;
  shared_.motion60.start();
  shared_.model.start(shared_.preferences);

  // Taken before connecting, so a first signal that merely repeats this snapshot does not run the
  // chain.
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
  }
  // Outside the check above, so both stops are issued even when nothing was mounted.
  shared_.motion60.stop();
  shared_.model.stop();
}

void TrackingPipelineHooks::onSnapshotChanged(const TrackingSnapshot& snapshot) {
  if (lastSnapshot_ && *lastSnapshot_ == snapshot) return;
  lastSnapshot_ = snapshot;
  runChain(snapshot);
}

void TrackingPipelineHooks::applyTrackingPreferences() { shared_.model.applyTrackingPreferences(shared_.preferences); }

void TrackingPipelineHooks::runChain(const TrackingSnapshot& snapshot) {
  const AppPreferences& preferences = shared_.preferences;
  // Read for every snapshot, so a changed routing takes effect with the next one.
  const OutputRouting routing = preferences.outputRouting();

  TrackingSnapshot tuned = shared_.tuning.process(
      snapshot, preferences, routing.headSmoothingForcedOff ? std::optional<double>(0.0) : std::nullopt);

  TrackingSnapshot remapped;
  if (routing.remapsChain) remapped = ExpressionRemapper::apply(tuned, shared_.expressionMapping.profile());
  // Without remapping this refers to `tuned` itself, which is why the meters then get it without a
  // move: the calls below still read it.
  const TrackingSnapshot& final = routing.remapsChain ? remapped : tuned;

  shared_.motion60.setTarget(final);
  // The meters hold the tuned values from before remapping; once remapped, `tuned` is no longer needed.
  if (routing.remapsChain) shared_.meterStore.write(std::move(tuned));
  else shared_.meterStore.write(tuned);
  shared_.emotionPatterns.tick(final);
  if (routing.vtubeStudioGetsSnapshot) shared_.vts.sendTracking(final, preferences.injectARKitCustomParams.get());
}

}  // namespace kanvel
