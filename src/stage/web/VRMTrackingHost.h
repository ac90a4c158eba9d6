#pragma once

#include "pipeline/PanelLiveMeterStore.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "pipeline/emotions/EmotionPatternController.h"
#include "platform/time/Clock.h"
#include "settings/AppPreferences.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"
#include "stage/VRMExpressionCapability.h"
#include "stage/web/VRMWebInputs.h"
#include "tracking/facetracker/FaceTrackerModel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kanvel {

// The shared objects the avatar's inputs come from. The tracker model may be absent (no camera
// pipeline in this process): the avatar then gets no hands and the render rate goes nowhere.
struct VRMTrackingSources {
  AppPreferences& preferences;
  FaceTrackerModel* model = nullptr;
  TrackingSnapshotInterpolator& motion60;
  EmotionPatternController& emotionPatterns;
  PanelLiveMeterStore& meterStore;
  VRMExpressionCapability& vrmExpressions;
  VRMAssetStore& models;
  BackgroundAssetStore& backgrounds;
};

// Rebuilds the avatar web view's inputs from the shared objects: at every tick of a 60 Hz timer while
// it runs (the interpolator's output changes at that rate and is not observable) and whenever a setting
// changes. The web view itself sends only what changed. Main thread only.
class VRMTrackingHost {
 public:
  using Apply = std::function<void(const VRMWebInputs&)>;

  VRMTrackingHost(VRMTrackingSources sources, time::Clock& clock, Apply apply);
  VRMTrackingHost(const VRMTrackingHost&) = delete;
  VRMTrackingHost& operator=(const VRMTrackingHost&) = delete;

  void start();
  void stop();
  // One rebuild now.
  void refresh();

  VRMWebInputs gather() const;
  TrackingSnapshot vrmSnapshot() const;

  // The page's render rate, handed to the tracker model in a later main-loop turn: the page's message
  // handler must not change observed state while the web view is delivering it.
  void handleRenderFps(double fps);
  void handleExpressionsReady(bool ready, const std::vector<std::string>& names, bool perfectSync);

 private:
  void gatherInto(VRMWebInputs& inputs) const;

  VRMTrackingSources sources_;
  time::Clock& clock_;
  Apply apply_;
  time::Timer ticker_;
  // Rebuilt in place at every refresh, so that at 60 Hz its texts and lists keep their storage.
  VRMWebInputs latest_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kanvel
