/*
 * Collects the avatar page's inputs from the shared preferences, stores and tracker into one
 * struct and hands it to a callback. start() begins a repeating tick, and each tick runs
 * refresh(), which fills latest_ through gatherInto() and passes it on. gather() takes the same
 * route into a fresh copy. Reports from the page flow the other way, to the tracker model and the
 * expression stores.
 */
#include "stage/web/VRMTrackingHost.h"

#include "platform/dispatch/MainThread.h"

namespace kanvel {

VRMTrackingHost::VRMTrackingHost(VRMTrackingSources sources, time::Clock& clock, Apply apply)
    : sources_(sources), clock_(clock), apply_(std::move(apply)) {}

void VRMTrackingHost::start() {
  // A second start() while the timer runs changes nothing, so there is one tick stream at a time.
  if (ticker_.isActive()) return;
  ticker_ = clock_.every(time::Seconds(1.0 / 60.0), [this] { refresh(); });
  refresh();
}

void VRMTrackingHost::stop() { ticker_.cancel(); }

void VRMTrackingHost::refresh() {
  if (!apply_) return;
  gatherInto(latest_);
  apply_(latest_);
}

TrackingSnapshot VRMTrackingHost::vrmSnapshot() const {
  // The interpolator wins as soon as it has a target; until then the meter store's latest reading
  // stands in.
  if (sources_.motion60.hasTarget()) return sources_.motion60.output();
  return sources_.meterStore.latest();
}

VRMWebInputs VRMTrackingHost::gather() const {
  VRMWebInputs inputs;
  gatherInto(inputs);
  return inputs;
}

void VRMTrackingHost::gatherInto(VRMWebInputs& inputs) const {
  const auto& preferences = sources_.preferences;
  inputs.snapshot = vrmSnapshot();
  if (sources_.model != nullptr) inputs.handSnapshot = sources_.model->handSnapshot.get();
  auto& settings = inputs.settings;
  settings.mirrored = preferences.vrmMirrored.get();
  settings.modelPath = sources_.models.hasUserModel() ? VRMAssetStore::kUserModelPagePath : VRMAssetStore::kSamplePagePath;
  settings.modelDisplayName = preferences.vrmDisplayName.get();
  settings.modelEpoch = preferences.vrmModelEpoch.get();
  settings.limbReturnPercent = preferences.limbReturnPercent.get();
  settings.limbEntryPercent = preferences.limbEntryPercent.get();
  settings.smoothingStrength = preferences.smoothingStrength.get();
  settings.poseTorsoEnabled = preferences.poseTrackingEnabled.get();
  settings.poseShoulderUpDown = preferences.poseShoulderUpDown.get();
  // Any stored text other than "face" counts as "pose", so the page gets one of two known words.
  settings.poseWristSource = preferences.poseWristSourceRaw.get() == "face" ? "face" : "pose";
  settings.frontResetTick = preferences.upperBodyFrontResetTick.get();
  settings.debugDumpTick = preferences.debugDumpTick.get();
  settings.backgroundMode = storedAvatarBackgroundMode(preferences.avatarBackgroundModeRaw.get());
  settings.backgroundColorHex = preferences.avatarBackgroundColorHex.get();
  settings.backgroundImagePath = sources_.backgrounds.activeRelativePath();
  settings.emotionPatternsJSON = sources_.emotionPatterns.bridgeJSON();
}

void VRMTrackingHost::handleRenderFps(double fps) {
  if (sources_.model == nullptr) return;
  // The task holds alive_ weakly: if the host is destroyed before the task runs, the lock fails
  // and the rate is dropped.
  platform::MainThread::post([alive = std::weak_ptr<bool>(alive_), model = sources_.model, fps] {
    if (alive.lock()) model->updateVrmRenderFps(fps);
  });
}

void VRMTrackingHost::handleExpressionsReady(bool ready, const std::vector<std::string>& names, bool perfectSync) {
  // Names reach the emotion patterns only when a model is ready; the capability store hears the
  // not-ready report too.
  if (ready) sources_.emotionPatterns.applyModelExpressions(names);
  sources_.vrmExpressions.applyFromVRMReady(ready, names, perfectSync);
}

}  // namespace kanvel
