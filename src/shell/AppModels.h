#pragma once

#include "pipeline/ExpressionMappingController.h"
#include "pipeline/TrackingSnapshotInterpolator.h"
#include "pipeline/TrackingTuningEngine.h"
#include "pipeline/emotions/EmotionPatternController.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "platform/time/GLibClock.h"
#include "shell/SidePanelSessionState.h"
#include "stage/VRMExpressionCapability.h"
#include "tracking/facetracker/FaceTrackerModel.h"

#include <memory>

namespace kanvel {

// The long-lived models of the process, built once, in declaration order, when the primary
// instance starts (a second launch that only hands its URL on builds none of them). The order is
// the one the entry promises: the face tracker first, the side-panel session state last.
struct AppModels {
  explicit AppModels(std::shared_ptr<FaceTrackerModel> tracker) : model(std::move(tracker)) {}
  AppModels(const AppModels&) = delete;
  AppModels& operator=(const AppModels&) = delete;

  std::shared_ptr<FaceTrackerModel> model;
  TrackingTuningEngine tuning;
  ExpressionMappingController expressionMapping;
  EmotionPatternController emotionPatterns;
  VRMExpressionCapability vrmExpressions;
  TrackingSnapshotInterpolator motion60{time::GLibClock::shared()};
  PanelLiveMeterStore meterStore;
  SidePanelSessionState sidePanelSession;
};

}  // namespace kanvel
